// Little-endian fields as ZIP records hold them, for tests that write records by hand.
#pragma once

#include <cstdint>
#include <string>

inline std::string le16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
inline std::string le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value)) + le16(static_cast<std::uint16_t>(value >> 16));
}
inline std::string le64(std::uint64_t value) {
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}
// A block of an extra field: tag, size, data.
inline std::string extraBlock(std::uint16_t tag, const std::string& data) {
    return le16(tag) + le16(static_cast<std::uint16_t>(data.size())) + data;
}
