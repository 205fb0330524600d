// Configuration records and blocks written by hand, for the cases the builder never makes. The XOR keyed
// by file position is written here on its own, so that a wrong key in the program or the builder shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "format/config_block.h"

namespace cfgblock {

constexpr uint32_t CURRENT = 0x00150015, EARLIER = 0x00140014;
inline const std::string SIGNATURE("TV\x09\x0A", 4);

inline std::string le(uint32_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return bytes;
}

inline std::string scrambled(std::string bytes, uint64_t offset) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= static_cast<char>((offset + i - CONFIG_XOR_DISTANCE) & 0xFF);
    return bytes;
}

inline std::string item(uint32_t length, uint16_t tag, const std::string& content) {
    return le(length, 4) + le(tag, 2) + content;
}
inline std::string text(uint16_t tag, const std::string& t) {
    return item(static_cast<uint32_t>(t.size() + 2), tag, t);
}
// In the earlier form the texts of tags 1 to 5 carry one more byte.
inline std::string earlierText(uint16_t tag, const std::string& t) { return text(tag, t) + "#"; }
inline std::string block(uint16_t flags, const std::string& items, uint16_t version = 2) {
    return le(version, 2) + le(flags, 2) + items;
}

// A record and its block, for a record at file offset `at`; `length` overrides the stated block length.
inline std::string recordAt(std::size_t at, const std::string& plainBlock, uint32_t revision = CURRENT,
                            int64_t length = -1) {
    const uint32_t stated = length < 0 ? static_cast<uint32_t>(plainBlock.size()) : static_cast<uint32_t>(length);
    return SIGNATURE + le(revision, 4) + scrambled(le(stated, 4), at + 8) + scrambled(plainBlock, at + 12);
}

// A program file: filler, and records placed at the offsets given.
inline std::string programFile(const std::map<std::size_t, std::string>& records, std::size_t size = 600) {
    std::string bytes(size, 'x');
    for (const auto& [at, record] : records) {
        if (bytes.size() < at + record.size()) bytes.resize(at + record.size(), 'x');
        bytes.replace(at, record.size(), record);
    }
    return bytes;
}

}  // namespace cfgblock
