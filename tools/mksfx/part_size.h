// The size of a split set's parts as --split takes it: a whole number followed by k, m or g (KiB, MiB,
// GiB), or alone for MiB, as Info-ZIP zip -s takes it, so that sizes written for zip mean the same here.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

// A part holds offsets in 32-bit fields, and every offset in it stays below this.
constexpr std::uint64_t MAX_PART_SIZE = std::uint64_t{4} << 30;

struct PartSize {
    std::uint64_t bytes = 0;  // 0: no split set asked for
    std::string shown;        // as given, for refusals
};

// The size from 1 byte to MAX_PART_SIZE; throws UsageError otherwise.
PartSize parsePartSize(const std::string& text);

}  // namespace mksfx
