#pragma once
// The step constants of the three passes over a stored text, shared by the descrambler and the
// compile-time scrambler.
#include <cstdint>

constexpr uint8_t SCRAMBLE_XOR_STEP = 0x3B;
constexpr uint8_t SCRAMBLE_SUBTRACT_STEP = 0x95;
constexpr uint8_t SCRAMBLE_ROTATE_STEP = 0x2D;

constexpr uint8_t rotateLeft(uint8_t value, unsigned places) {
    places &= 7;
    return places == 0 ? value : static_cast<uint8_t>((value << places) | (value >> (8 - places)));
}

constexpr uint8_t rotateRight(uint8_t value, unsigned places) { return rotateLeft(value, (8 - (places & 7)) & 7); }
