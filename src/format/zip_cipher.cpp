/*
 * The traditional ZIP stream cipher: three 32-bit keys seeded from the password, a key-stream byte
 * drawn from key2, and all keys updated with each plain byte. Encryption and decryption differ
 * only in whether the plain byte is read before or after the XOR. keys carries state between
 * calls, so buffers must be passed in their order in the stream.
 */
#include "format/zip_cipher.h"

#include "format/crc32_table.h"

namespace {

constexpr CipherKeys INITIAL_KEYS{0x12345678u, 0x23456789u, 0x34567890u};
constexpr uint32_t KEY1_MULTIPLIER = 134775813u;  // 0x08088405

// The byte the keys mix into the next text byte.
inline uint8_t keyStreamByte(const CipherKeys& keys) {
    const uint32_t t = (keys.key2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

void initKeys(CipherKeys& keys, const char* password) {
    keys = INITIAL_KEYS;
    // The password's bytes up to its NUL each advance the keys from the fixed starting values.
    for (const char* p = password; *p != '\0'; ++p) updateKeys(keys, static_cast<uint8_t>(*p));
}

void updateKeys(CipherKeys& keys, uint8_t plainByte) {
    keys.key0 = crc32Step(plainByte, keys.key0);
    keys.key1 = (keys.key1 + (keys.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    keys.key2 = crc32Step(static_cast<uint8_t>(keys.key1 >> 24), keys.key2);
}

void decryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count) {
    // Work on a local copy so the keys stay in registers across the loop.
    CipherKeys k = keys;
    for (size_t i = 0; i < count; ++i) {
        // The recovered plain byte, not the cipher byte, feeds the update, matching encryptBuffer.
        const uint8_t plain = static_cast<uint8_t>(buffer[i] ^ keyStreamByte(k));
        buffer[i] = plain;
        updateKeys(k, plain);
    }
    keys = k;
}

void encryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count) {
    CipherKeys k = keys;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t plain = buffer[i];
        buffer[i] = static_cast<uint8_t>(plain ^ keyStreamByte(k));
        updateKeys(k, plain);
    }
    keys = k;
}

// The keys are reset from the password and then the header is decrypted in place; the keys go on
// from there into the entry's data.
void decryptHeader(CipherKeys& keys, const char* password, uint8_t header[zip_format::ENCRYPTION_HEADER_SIZE]) {
    initKeys(keys, password);
    decryptBuffer(keys, header, zip_format::ENCRYPTION_HEADER_SIZE);
}
