/*
 * Converts signer keys and signature trailers between text and binary forms, and verifies a
 * signature. Keys and signature lines are Base64 of a two-letter algorithm mark followed by the
 * key id and then the key or signature, checked by decodeMarked. formatSignatureTrailer lays the
 * trailer out in a fixed size. readSignatureTrailer accepts a trailer only if formatting what it
 * parsed gives back the same bytes.
 */
#include "format/minisign_text.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Decodes the Base64 text to exactly `count` bytes after the two-letter algorithm mark `algorithm`.
bool decodeMarked(const char* text, size_t length, const char* algorithm, uint8_t* bytes, size_t count) {
    // The decoded length must equal count exactly, and count must be at least 2 for the mark test.
    if (decodeBase64(text, length, bytes, count) != static_cast<long>(count)) return false;
    return bytes[0] == static_cast<uint8_t>(algorithm[0]) && bytes[1] == static_cast<uint8_t>(algorithm[1]);
}

}  // namespace

void formatKeyId(const uint8_t keyId[MINISIGN_KEY_ID_SIZE], char text[2 * MINISIGN_KEY_ID_SIZE + 1]) {
    for (size_t i = 0; i < MINISIGN_KEY_ID_SIZE; ++i) {
        // The key id is written last byte first, in uppercase hex, and ends with a NUL.
        uint8_t byte = keyId[MINISIGN_KEY_ID_SIZE - 1 - i];
        text[2 * i] = HEX_DIGITS[byte >> 4];
        text[2 * i + 1] = HEX_DIGITS[byte & 0x0F];
    }
    text[2 * MINISIGN_KEY_ID_SIZE] = '\0';
}

void formatPublicKey(const MinisignPublicKey& key, char text[PUBLIC_KEY_TEXT_SIZE + 1]) {
    uint8_t bytes[MINISIGN_KEY_BYTES];
    std::memcpy(bytes, MINISIGN_KEY_ALGORITHM, 2);
    std::memcpy(bytes + 2, key.keyId, MINISIGN_KEY_ID_SIZE);
    std::memcpy(bytes + 2 + MINISIGN_KEY_ID_SIZE, key.key, ED25519_KEY_SIZE);
    encodeBase64(bytes, sizeof bytes, text);
}

bool parsePublicKey(const char* text, size_t length, MinisignPublicKey* key) {
    static constexpr char COMMENT[] = "untrusted comment:";
    size_t position = 0;
    while (position < length) {
        size_t end = position;
        while (end < length && text[end] != '\n') ++end;
        size_t first = position, last = end;
        while (first < last && isLineSpace(text[first])) ++first;
        while (last > first && isLineSpace(text[last - 1])) --last;
        // Lines end at '\n'. Spaces, tabs and '\r' are trimmed from both ends, and blank lines and
        // lines starting with the comment text are skipped.
        position = end + 1;
        if (first == last) continue;
        if (last - first >= sizeof COMMENT - 1 && std::memcmp(text + first, COMMENT, sizeof COMMENT - 1) == 0) continue;
        // The first line that is not a comment is the key, or there is none.
        uint8_t bytes[MINISIGN_KEY_BYTES];
        // Only the first other line is tried: if it does not decode to MINISIGN_KEY_BYTES with the
        // key's mark, parsing fails and *key is left unchanged.
        if (!decodeMarked(text + first, last - first, MINISIGN_KEY_ALGORITHM, bytes, sizeof bytes)) return false;
        std::memcpy(key->keyId, bytes + 2, MINISIGN_KEY_ID_SIZE);
        std::memcpy(key->key, bytes + 2 + MINISIGN_KEY_ID_SIZE, ED25519_KEY_SIZE);
        return true;
    }
    return false;
}

bool isTrustedCommentValid(const char* comment, size_t length) {
    if (length > TRUSTED_COMMENT_LIMIT) return false;
    for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(comment[i]);
        // Control characters other than tab, and DEL, are refused. A '\n' in the comment would end
        // its line early, since readSignatureTrailer finds the comment's end at the first '\n'.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

bool formatSignatureTrailer(const MinisignSignature& signature, uint8_t trailer[SIGNATURE_TRAILER_SIZE]) {
    // A refused comment returns false before any byte of the trailer is written.
    if (!isTrustedCommentValid(signature.trustedComment, signature.trustedCommentLength)) return false;
    char* out = reinterpret_cast<char*>(trailer);
    auto put = [&out](const char* text, size_t count) {
        std::memcpy(out, text, count);
        out += count;
    };
    put(SIGNATURE_UNTRUSTED_LINE, sizeof SIGNATURE_UNTRUSTED_LINE - 1);
    uint8_t bytes[MINISIGN_SIGNATURE_BYTES];
    std::memcpy(bytes, MINISIGN_HASHED_ALGORITHM, 2);
    std::memcpy(bytes + 2, signature.keyId, MINISIGN_KEY_ID_SIZE);
    std::memcpy(bytes + 2 + MINISIGN_KEY_ID_SIZE, signature.signature, ED25519_SIGNATURE_SIZE);
    char line[base64Length(MINISIGN_SIGNATURE_BYTES) + 1];
    encodeBase64(bytes, sizeof bytes, line);
    put(line, sizeof line - 1);
    put("\n", 1);
    put(TRUSTED_COMMENT_PREFIX, sizeof TRUSTED_COMMENT_PREFIX - 1);
    put(signature.trustedComment, signature.trustedCommentLength);
    put("\n", 1);
    char global[base64Length(ED25519_SIGNATURE_SIZE) + 1];
    encodeBase64(signature.globalSignature, ED25519_SIGNATURE_SIZE, global);
    put(global, sizeof global - 1);
    put("\n", 1);
    // The rest is padded with '\n' up to SIGNATURE_TRAILER_SIZE, so the trailer's length never
    // depends on the comment: a shorter comment means more padding.
    std::memset(out, '\n', SIGNATURE_TRAILER_SIZE - (out - reinterpret_cast<char*>(trailer)));
    return true;
}

bool readSignatureTrailer(const uint8_t trailer[SIGNATURE_TRAILER_SIZE], MinisignSignature* signature) {
    const char* text = reinterpret_cast<const char*>(trailer);
    // The fixed first line, its line end and the comment prefix are skipped without a test here;
    // the comparison at the end holds them.
    size_t position = sizeof SIGNATURE_UNTRUSTED_LINE - 1;
    constexpr size_t lineSize = base64Length(MINISIGN_SIGNATURE_BYTES);
    uint8_t bytes[MINISIGN_SIGNATURE_BYTES];
    if (!decodeMarked(text + position, lineSize, MINISIGN_HASHED_ALGORITHM, bytes, sizeof bytes)) return false;
    MinisignSignature read;
    std::memcpy(read.keyId, bytes + 2, MINISIGN_KEY_ID_SIZE);
    std::memcpy(read.signature, bytes + 2 + MINISIGN_KEY_ID_SIZE, ED25519_SIGNATURE_SIZE);
    position += lineSize + 1 + sizeof TRUSTED_COMMENT_PREFIX - 1;
    // The comment ends at the first '\n' after the prefix, searched for only inside the trailer.
    const void* lineEnd = std::memchr(text + position, '\n', SIGNATURE_TRAILER_SIZE - position);
    if (!lineEnd) return false;
    size_t commentLength = static_cast<const char*>(lineEnd) - (text + position);
    if (commentLength > TRUSTED_COMMENT_LIMIT) return false;
    std::memcpy(read.trustedComment, text + position, commentLength);
    read.trustedComment[commentLength] = '\0';
    read.trustedCommentLength = commentLength;
    position += commentLength + 1;
    if (decodeBase64(text + position, base64Length(ED25519_SIGNATURE_SIZE), read.globalSignature,
                     ED25519_SIGNATURE_SIZE) != static_cast<long>(ED25519_SIGNATURE_SIZE))
        return false;
    // Written again, the signature must give the very same bytes: padding, line ends and the fixed first line
    // included.
    uint8_t again[SIGNATURE_TRAILER_SIZE];
    // Formatting again and comparing every byte confirms the skipped text and the padding, and
    // that the Base64 text is the form encodeBase64 writes.
    if (!formatSignatureTrailer(read, again) || std::memcmp(again, trailer, SIGNATURE_TRAILER_SIZE) != 0) return false;
    *signature = read;
    return true;
}

bool verifyMinisign(const MinisignSignature& signature, const uint8_t digest[DIGEST_SIZE],
                    const MinisignPublicKey& key) {
    // The first signature is over the digest, not over the file's bytes.
    if (!verifyEd25519(signature.signature, digest, DIGEST_SIZE, key.key)) return false;
    // The global signature covers the signature bytes followed by the trusted comment. The buffer
    // holds the longest comment TRUSTED_COMMENT_LIMIT allows.
    uint8_t global[ED25519_SIGNATURE_SIZE + TRUSTED_COMMENT_LIMIT];
    std::memcpy(global, signature.signature, ED25519_SIGNATURE_SIZE);
    std::memcpy(global + ED25519_SIGNATURE_SIZE, signature.trustedComment, signature.trustedCommentLength);
    return verifyEd25519(signature.globalSignature, global, ED25519_SIGNATURE_SIZE + signature.trustedCommentLength,
                         key.key);
}
