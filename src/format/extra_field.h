#pragma once
// An extra field is a run of blocks: a tag, a length, then that many bytes of data.
#include <cstddef>
#include <cstdint>
#include <optional>

struct ExtraBlock {
    size_t offset = 0;          // of its tag, in the extra field
    size_t declaredLength = 0;  // of its data, as its header says
    size_t length = 0;          // of its data, as far as the extra field holds it

    size_t dataOffset() const;
    // Whether its data lies wholly inside the extra field.
    bool whole() const { return length == declaredLength; }
};

// The first block with this tag whose header lies inside the extra field; the walk stops where a block's
// header would not fit, so a cut block can only be the last.
std::optional<ExtraBlock> findExtraBlock(const uint8_t* extra, size_t length, uint16_t tag);
