#pragma once
// Little-endian fields inside byte strings, as the builder holds records while it checks and rewrites
// them. Reads past the end give 0 and writes past it add zeros first: neither touches bytes it does not own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/little_endian.h"

namespace byte_string {

inline const uint8_t* at(std::string_view bytes, size_t position, size_t width) {
    return position <= bytes.size() && width <= bytes.size() - position
               ? reinterpret_cast<const uint8_t*>(bytes.data()) + position
               : nullptr;
}
inline uint8_t* at(std::string& bytes, size_t position, size_t width) {
    if (bytes.size() < position + width) bytes.resize(position + width, '\0');
    return reinterpret_cast<uint8_t*>(bytes.data()) + position;
}

}  // namespace byte_string

inline uint16_t readLe16(std::string_view bytes, size_t position) {
    const uint8_t* p = byte_string::at(bytes, position, 2);
    return p ? readLe16(p) : 0;
}
inline uint32_t readLe32(std::string_view bytes, size_t position) {
    const uint8_t* p = byte_string::at(bytes, position, 4);
    return p ? readLe32(p) : 0;
}
inline uint64_t readLe64(std::string_view bytes, size_t position) {
    const uint8_t* p = byte_string::at(bytes, position, 8);
    return p ? readLe64(p) : 0;
}

inline void writeLe16(std::string& bytes, size_t position, uint16_t value) {
    writeLe16(byte_string::at(bytes, position, 2), value);
}
inline void writeLe32(std::string& bytes, size_t position, uint32_t value) {
    writeLe32(byte_string::at(bytes, position, 4), value);
}
inline void writeLe64(std::string& bytes, size_t position, uint64_t value) {
    writeLe64(byte_string::at(bytes, position, 8), value);
}

// Appends the low `width` bytes of the value (2 or 4).
inline void appendLe(std::string& bytes, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}
