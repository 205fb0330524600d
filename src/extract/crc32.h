#pragma once
// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). Callers preset the register to
// 0xFFFFFFFF and take the complement of the final register as the CRC.
#include <cstddef>
#include <cstdint>

uint32_t crc32Byte(uint8_t byte, uint32_t reg);
uint32_t crc32Update(const uint8_t* data, size_t length,
                     uint32_t reg);  // reg preset 0xFFFFFFFF by callers, complemented at the end

// The forms crc32Update chooses between, open to the tests and the benchmarks: the table form
// (eight bytes per step) runs everywhere; the carry-less multiplication forms, on 128-bit and on
// 512-bit registers, where crc32HasClmul() and crc32HasWide() say the processor has them (each
// falls back to the next simpler form elsewhere).
uint32_t crc32UpdateSliced(const uint8_t* data, size_t length, uint32_t reg);
uint32_t crc32UpdateClmul(const uint8_t* data, size_t length, uint32_t reg);
uint32_t crc32UpdateWide(const uint8_t* data, size_t length, uint32_t reg);
bool crc32HasClmul();
bool crc32HasWide();
