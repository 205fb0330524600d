/*
 * Holds three 32-bit keys that a password sets up and each decrypted byte then advances, so one
 * CipherKeys must decrypt a stream in order.
 */
#pragma once
#include <cstddef>
#include <cstdint>

struct CipherKeys {
    uint32_t key0, key1, key2;
};
void initKeys(CipherKeys& keys, const char* password);
void updateKeys(CipherKeys& keys, uint8_t plainByte);
void decryptBuffer(CipherKeys& keys, uint8_t* buffer, size_t count);
void decryptHeader(CipherKeys& keys, const char* password, uint8_t header[12]);
