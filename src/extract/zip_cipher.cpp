// Placeholder cipher until the tested one lands.
#include "extract/zip_cipher.h"

#include "extract/crc32.h"

// Starts from fixed keys and feeds each password byte through updateKeys as if it were plain data.
void initKeys(CipherKeys& keys, const char* password) {
    keys = {0x12345678u, 0x23456789u, 0x34567890u};
    for (const char* p = password; *p; ++p) updateKeys(keys, static_cast<uint8_t>(*p));
}

void updateKeys(CipherKeys& keys, uint8_t plainByte) {
    keys.key0 = crc32Byte(plainByte, keys.key0);
    // Unsigned arithmetic wraps modulo 2^32, so only the product's low 32 bits are kept.
    keys.key1 = (keys.key1 + (keys.key0 & 0xFF)) * 134775813u + 1;
    keys.key2 = crc32Byte(static_cast<uint8_t>(keys.key1 >> 24), keys.key2);
}

void decryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t t = static_cast<uint16_t>((keys.key2 & 0xFFFF) | 2);
        uint8_t k = static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        buffer[i] ^= k;
        // The keys advance on the decrypted byte, so each byte must be decrypted once and in
        // order.
        updateKeys(keys, buffer[i]);
    }
}

// Resets the keys from the password, so it must come first; afterwards the keys stand 12 bytes
// into the stream.
void decryptHeader(CipherKeys& keys, const char* password, uint8_t header[12]) {
    initKeys(keys, password);
    decryptBuffer(keys, header, 12);
}
