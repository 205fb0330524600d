#pragma once
// A central header's sizes and place: its fixed fields, or the Zip64 block's values for the fields that
// hold the mark. Also where those values stand, for a writer that moves the entry.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/central_header.h"
#include "format/extra_field.h"

struct CentralValues {
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint64_t localOffset = 0;
    uint32_t diskStart = 0;
    uint32_t length = 0;  // of the whole header with its name, extra field and comment
    // Counted from the header's first byte: where the 64-bit local header offset and the 32-bit disk
    // number stand in the Zip64 block (when they do), and the block's first byte (when there is one).
    std::optional<size_t> localOffsetAt;
    std::optional<size_t> diskStartAt;
    std::optional<size_t> zip64BlockAt;
    // The Zip64 block as the extra field holds it.
    std::optional<ExtraBlock> zip64Block;
    // Where a local header offset goes in that block: after the sizes it holds.
    size_t offsetSlotInBlock = 0;
};

enum class Zip64Reading {
    Resolved,  // every marked field has its value (or none is marked)
    NoBlock,   // fields are marked but there is no Zip64 block: the marks keep their 32-bit meaning
    Short,     // the Zip64 block is too short for the fields its marks ask for
};

// Reads the header's values into *values; the header's whole length must be there.
Zip64Reading resolveCentralHeader(const CentralHeader& header, CentralValues* values);
