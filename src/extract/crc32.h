#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32Byte(uint8_t byte, uint32_t reg);
uint32_t crc32Update(const uint8_t* data, size_t length, uint32_t reg);
