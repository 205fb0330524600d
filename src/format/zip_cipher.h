#pragma once
// The traditional stream cipher of the ZIP format: three 32-bit keys driven by the plain text. The program
// decrypts with it; the builder encrypts the authenticity record with the same key stream.
#include <cstddef>
#include <cstdint>

#include "format/zip_format.h"

struct CipherKeys {
    uint32_t key0, key1, key2;
};

void initKeys(CipherKeys& keys, const char* password);  // NUL-terminated
void updateKeys(CipherKeys& keys, uint8_t plainByte);
void decryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count);
void encryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count);
// Starts the keys from the password and decrypts the encryption header in place; its last byte is the
// check byte the caller compares.
void decryptHeader(CipherKeys& keys, const char* password, uint8_t header[zip_format::ENCRYPTION_HEADER_SIZE]);
