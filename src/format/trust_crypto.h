#pragma once
// The cryptography of the integrity record and of signatures, taken from libsodium and never written here:
// BLAKE2b-512 for digests, Ed25519 for signatures, and libsodium's Base64 for the signature texts.
#include <cstddef>
#include <cstdint>

#include <sodium/crypto_generichash_blake2b.h>

constexpr size_t DIGEST_SIZE = 64;  // BLAKE2b-512
constexpr size_t ED25519_KEY_SIZE = 32;
constexpr size_t ED25519_SIGNATURE_SIZE = 64;

// A BLAKE2b digest computed piece by piece. Copying it copies the state, so that one pass over shared bytes
// can end in two digests.
class Blake2b {
public:
    explicit Blake2b(size_t digestSize = DIGEST_SIZE);
    void update(const uint8_t* bytes, size_t count);
    // Writes the digest (digestSize bytes); the object is spent afterwards.
    void finish(uint8_t* digest);

private:
    crypto_generichash_blake2b_state state_;
    size_t digestSize_;
};

// Whether `signature` is publicKey's Ed25519 signature of the message.
bool verifyEd25519(const uint8_t signature[ED25519_SIGNATURE_SIZE], const uint8_t* message, size_t length,
                   const uint8_t publicKey[ED25519_KEY_SIZE]);

// Base64 with the standard alphabet and padding. encodeBase64 writes base64Length(count) characters and a
// NUL; decodeBase64 answers the bytes decoded, or -1 when the text is not Base64 or decodes to more than
// capacity bytes.
constexpr size_t base64Length(size_t count) { return (count + 2) / 3 * 4; }
void encodeBase64(const uint8_t* bytes, size_t count, char* text);
long decodeBase64(const char* text, size_t length, uint8_t* bytes, size_t capacity);
