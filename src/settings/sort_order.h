#pragma once
// The order in which SORT has a run visit the entries of an archive.
#include <cstdint>

// The values are those of the SORT sub-option table, whose reversed keys come after them.
enum class SortKey : int32_t {
    Natural = 0,
    Name = 2,
    Extension = 3,
    Date = 4,
    Size = 5,
    Ratio = 6,
    Crc = 7,
    Comment = 8
};

struct SortOrder {
    SortKey key = SortKey::Natural;
    bool descending = false;
    bool operator==(const SortOrder&) const = default;
};
