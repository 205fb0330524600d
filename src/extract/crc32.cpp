// Placeholder CRC until the fast one lands.
#include "extract/crc32.h"

uint32_t crc32Byte(uint8_t byte, uint32_t reg) {
    reg ^= byte;
    for (int i = 0; i < 8; ++i) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    return reg;
}

uint32_t crc32Update(const uint8_t* data, size_t length, uint32_t reg) {
    for (size_t i = 0; i < length; ++i) reg = crc32Byte(data[i], reg);
    return reg;
}
