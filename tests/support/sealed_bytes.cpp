/*
 * Seals byte vectors in memory for the tests. makeSigningKey gives a key pair that repeats for the
 * same seed. MemorySource lets the digest code read a vector through RecordSource. sealBytes grows
 * the vector by the seal tail, fills in the seal and, given a key, the signature trailer, then
 * returns the encoded integrity item for the final length.
 */
#include "sealed_bytes.h"

#include <sodium.h>

#include <cstring>

#include "format/integrity_record.h"
#include "format/trust_check.h"

SigningKey makeSigningKey(uint32_t seed) {
    SigningKey key;
    uint8_t seedBytes[crypto_sign_SEEDBYTES] = {};
    // The seed's bytes, in native order, fill the start of the libsodium seed and the rest stays
    // zero, so equal seeds give equal key pairs.
    std::memcpy(seedBytes, &seed, sizeof seed);
    crypto_sign_seed_keypair(key.publicKey.key, key.secretKey, seedBytes);
    // Key id bytes count up from seed*31 and wrap at 256: seed 2 gives 62, 63, 64 and so on.
    for (size_t i = 0; i < MINISIGN_KEY_ID_SIZE; ++i) key.publicKey.keyId[i] = static_cast<uint8_t>(seed * 31 + i);
    return key;
}

bool MemorySource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
    // The bounds are checked by subtraction, so offset + count is never formed and cannot
    // overflow; a read ending exactly at the end succeeds.
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(buffer, bytes_.data() + offset, count);
    return true;
}

std::vector<uint8_t> sealBytes(std::vector<uint8_t>& bytes, const SigningKey* key, const std::string& trustedComment) {
    IntegrityItem item;
    item.isSigned = key != nullptr;
    item.firstPartLength = bytes.size() + sealedTailSize(item.isSigned);
    item.setLength = item.firstPartLength;
    if (key) item.signer = key->publicKey;
    size_t sealStart = bytes.size();
    bytes.resize(bytes.size() + sealedTailSize(item.isSigned));
    std::memcpy(bytes.data() + sealStart, SEAL_PREFIX, SEAL_PREFIX_SIZE);
    uint8_t digest[DIGEST_SIZE], signedDigest[DIGEST_SIZE];
    MemorySource source(bytes);
    // The source already sees the vector at its final length, with the prefix written and the rest
    // of the tail still zero from the resize; the seal is encoded only after both digests are
    // taken.
    digestSealedSet(source, sealStart + SEAL_PREFIX_SIZE, digest, signedDigest);
    encodeSeal(digest, bytes.data() + sealStart);
    if (key) {
        MinisignSignature signature;
        std::memcpy(signature.keyId, key->publicKey.keyId, MINISIGN_KEY_ID_SIZE);
        crypto_sign_detached(signature.signature, nullptr, signedDigest, DIGEST_SIZE, key->secretKey);
        std::memcpy(signature.trustedComment, trustedComment.data(), trustedComment.size());
        signature.trustedCommentLength = trustedComment.size();
        // The global signature covers the Ed25519 signature followed by the trusted comment, as
        // minisign defines it.
        std::vector<uint8_t> global(signature.signature, signature.signature + ED25519_SIGNATURE_SIZE);
        global.insert(global.end(), trustedComment.begin(), trustedComment.end());
        crypto_sign_detached(signature.globalSignature, nullptr, global.data(), global.size(), key->secretKey);
        formatSignatureTrailer(signature, bytes.data() + bytes.size() - SIGNATURE_TRAILER_SIZE);
    }
    std::vector<uint8_t> content(INTEGRITY_SIGNED_ITEM_SIZE);
    content.resize(encodeIntegrityItem(item, content.data()));
    return content;
}
