// Little-endian fields inside byte buffers, as the ZIP records store them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mksfx {

// Each byte goes through unsigned char before it is widened, so bytes of 0x80 and above do not
// sign-extend. at + 1 must lie inside bytes.
inline std::uint16_t readLe16(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + i])); };
    return static_cast<std::uint16_t>(b(0) | b(1) << 8);
}

inline std::uint32_t readLe32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Low word first: bytes 01 00 00 00 02 00 00 00 read as 0x0000000200000001.
inline std::uint64_t readLe64(std::string_view bytes, std::size_t at) {
    return readLe32(bytes, at) | std::uint64_t{readLe32(bytes, at + 4)} << 32;
}

// Overwrites bytes already there, so the string must already hold at + 2 bytes; appendLe grows it
// instead.
inline void writeLe16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void writeLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void writeLe64(std::string& bytes, std::size_t at, std::uint64_t value) {
    writeLe32(bytes, at, static_cast<std::uint32_t>(value));
    writeLe32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Appends the low `width` bytes of the value (2 or 4).
inline void appendLe(std::string& bytes, std::uint32_t value, int width) {
    // Example: value 0x12345678 with width 2 appends 78 56 and drops the high half.
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

} // namespace mksfx
