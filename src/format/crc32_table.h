#pragma once
// The byte table of the ZIP format's CRC-32 (reflected polynomial 0xEDB88320) and its step over one byte:
// all the cipher needs, and the first row of the faster forms over whole buffers.
#include <array>
#include <cstdint>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
        table[n] = c;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> CRC32_TABLE = makeCrc32Table();

// The register moved on by one byte; callers preset it to 0xFFFFFFFF and complement the final value.
constexpr uint32_t crc32Step(uint8_t byte, uint32_t reg) { return CRC32_TABLE[(reg ^ byte) & 0xFF] ^ (reg >> 8); }
