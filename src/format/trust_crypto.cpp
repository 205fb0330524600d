/*
 * Thin wrappers over libsodium. Blake2b drives the generic-hash state with a digest size fixed at
 * construction, verifyEd25519 checks a detached signature, and the Base64 pair uses the original
 * alphabet with padding.
 */
#include "format/trust_crypto.h"

#include <sodium/crypto_sign_ed25519.h>
#include <sodium/utils.h>

Blake2b::Blake2b(size_t digestSize) : digestSize_(digestSize) {
    crypto_generichash_blake2b_init(&state_, nullptr, 0, digestSize);
}

void Blake2b::update(const uint8_t* bytes, size_t count) { crypto_generichash_blake2b_update(&state_, bytes, count); }

void Blake2b::finish(uint8_t* digest) { crypto_generichash_blake2b_final(&state_, digest, digestSize_); }

bool verifyEd25519(const uint8_t signature[ED25519_SIGNATURE_SIZE], const uint8_t* message, size_t length,
                   const uint8_t publicKey[ED25519_KEY_SIZE]) {
    return crypto_sign_ed25519_verify_detached(signature, message, length, publicKey) == 0;
}

void encodeBase64(const uint8_t* bytes, size_t count, char* text) {
    // The size passed counts the NUL that sodium_bin2base64 writes.
    sodium_bin2base64(text, base64Length(count) + 1, bytes, count, sodium_base64_VARIANT_ORIGINAL);
}

long decodeBase64(const char* text, size_t length, uint8_t* bytes, size_t capacity) {
    size_t decoded = 0;
    const char* end = nullptr;
    // No characters are ignored, and end must reach text + length, so trailing or stray characters
    // make the whole text fail.
    if (sodium_base642bin(bytes, capacity, text, length, nullptr, &decoded, &end, sodium_base64_VARIANT_ORIGINAL) !=
            0 ||
        end != text + length)
        return -1;
    return static_cast<long>(decoded);
}
