#pragma once
// The little-endian ELF program image: its header's tables, and where the image ends in its file (an
// archive appended to the program begins there).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/record_source.h"

// The header is read with this many bytes: the 64-bit form's length (the 32-bit form is shorter).
constexpr size_t ELF_HEADER_READ = 64;

struct ElfHeader {
    bool wide = false;  // the 64-bit form
    uint64_t segmentTable = 0, sectionTable = 0;
    uint16_t segmentSize = 0, segmentCount = 0, sectionSize = 0, sectionCount = 0;
};

// The header of a little-endian ELF file of either class from its first bytes; nothing when the bytes
// are fewer than ELF_HEADER_READ or hold no such header.
std::optional<ElfHeader> readElfHeader(const uint8_t* bytes, size_t size);

// A segment's entry in the program header table: read with this many bytes.
constexpr size_t ELF_SEGMENT_READ = 0x28;
constexpr uint32_t ELF_SEGMENT_INTERPRETER = 3;

struct ElfSegment {
    uint32_t type = 0;
    uint64_t fileEnd = 0;  // where its bytes end in the file
};
ElfSegment readElfSegment(const ElfHeader& header, const uint8_t* entry);

// Where the image ends: the end of its section header table or of its furthest segment, whichever is
// later. Zero when the header cannot be read.
uint64_t elfImageEnd(RecordSource& file);
