#pragma once
// minisign's public keys and signatures as text, so that a stock `minisign -V` verifies what the builder
// signs. A signature of a file is kept as a trailer of fixed size at the file's end: the four lines minisign
// reads (its own first line fixed), then line ends up to the size, which minisign does not read.
#include <cstddef>
#include <cstdint>

#include "format/trust_crypto.h"

constexpr size_t MINISIGN_KEY_ID_SIZE = 8;
constexpr size_t SIGNATURE_TRAILER_SIZE = 512;
constexpr char SIGNATURE_UNTRUSTED_LINE[] = "untrusted comment: signature from tavro-mksfx secret key\n";
constexpr char TRUSTED_COMMENT_PREFIX[] = "trusted comment: ";
// The algorithm marks: "Ed" before a key, "ED" before a signature of the file's BLAKE2b-512 digest.
constexpr char MINISIGN_KEY_ALGORITHM[] = "Ed";
constexpr char MINISIGN_HASHED_ALGORITHM[] = "ED";
constexpr size_t MINISIGN_KEY_BYTES = 2 + MINISIGN_KEY_ID_SIZE + ED25519_KEY_SIZE;
constexpr size_t MINISIGN_SIGNATURE_BYTES = 2 + MINISIGN_KEY_ID_SIZE + ED25519_SIGNATURE_SIZE;
constexpr size_t PUBLIC_KEY_TEXT_SIZE = base64Length(MINISIGN_KEY_BYTES);  // 56
// What the trailer's four lines take besides the trusted comment; the comment has the rest.
constexpr size_t TRAILER_FIXED_SIZE = sizeof SIGNATURE_UNTRUSTED_LINE - 1 + base64Length(MINISIGN_SIGNATURE_BYTES) + 1 +
                                      sizeof TRUSTED_COMMENT_PREFIX - 1 + 1 + base64Length(ED25519_SIGNATURE_SIZE) + 1;
constexpr size_t TRUSTED_COMMENT_LIMIT = SIGNATURE_TRAILER_SIZE - TRAILER_FIXED_SIZE;

struct MinisignPublicKey {
    uint8_t keyId[MINISIGN_KEY_ID_SIZE] = {};
    uint8_t key[ED25519_KEY_SIZE] = {};
};

struct MinisignSignature {
    uint8_t keyId[MINISIGN_KEY_ID_SIZE] = {};
    uint8_t signature[ED25519_SIGNATURE_SIZE] = {};  // of the signed bytes' BLAKE2b-512 digest
    char trustedComment[TRUSTED_COMMENT_LIMIT + 1] = {};
    size_t trustedCommentLength = 0;
    uint8_t globalSignature[ED25519_SIGNATURE_SIZE] = {};  // of signature followed by the trusted comment
};

// A key id as minisign shows it: the eight bytes read as a little-endian number, in 16 capital hex digits.
void formatKeyId(const uint8_t keyId[MINISIGN_KEY_ID_SIZE], char text[2 * MINISIGN_KEY_ID_SIZE + 1]);

// The key's Base64 line (PUBLIC_KEY_TEXT_SIZE characters and a NUL), as minisign's .pub file and the
// publisher's web page give it.
void formatPublicKey(const MinisignPublicKey& key, char text[PUBLIC_KEY_TEXT_SIZE + 1]);
// Reads a public key from the Base64 line alone or from a whole .pub file (its comment line is passed over).
bool parsePublicKey(const char* text, size_t length, MinisignPublicKey* key);

// A comment a trailer can hold: at most TRUSTED_COMMENT_LIMIT bytes, none of them a control character but
// the tab, which minisign's own comments use.
bool isTrustedCommentValid(const char* comment, size_t length);
// Writes the trailer; false when the trusted comment is not valid.
bool formatSignatureTrailer(const MinisignSignature& signature, uint8_t trailer[SIGNATURE_TRAILER_SIZE]);
// Reads a trailer. Only the form formatSignatureTrailer writes is taken, byte for byte, so that no byte of
// the trailer can change unnoticed.
bool readSignatureTrailer(const uint8_t trailer[SIGNATURE_TRAILER_SIZE], MinisignSignature* signature);

// Whether the signature, with its trusted comment, is key's signature of a file whose BLAKE2b-512 digest is
// given. The key ids are not compared here.
bool verifyMinisign(const MinisignSignature& signature, const uint8_t digest[DIGEST_SIZE],
                    const MinisignPublicKey& key);
