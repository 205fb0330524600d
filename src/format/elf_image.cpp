/*
 * Finds where a little-endian ELF image ends in its file. elfImageEnd reads the header bytes, and
 * readElfHeader checks the magic, byte order and class, then takes the tables' offsets and entry
 * sizes through that class's layout. Each program header entry is then read and decoded by
 * readElfSegment. The result is the later of the section table's end and the furthest segment end.
 */
#include "format/elf_image.h"

#include "format/little_endian.h"

namespace {

// e_ident: the magic, then the class (1: 32-bit, 2: 64-bit) and the byte order (1: little-endian).
constexpr size_t CLASS = 4, DATA = 5;
constexpr uint8_t CLASS_32 = 1, CLASS_64 = 2, LITTLE_ENDIAN_DATA = 1;

// Where the header's fields stand in each form.
struct HeaderLayout {
    // These are byte offsets in the header, except segmentOffset and segmentFileSize, which are
    // offsets inside one program header entry.
    size_t segmentTable, sectionTable, segmentSize, segmentCount, sectionSize, sectionCount;
    size_t smallestSegment;  // an entry shorter than this lacks the fields that are read
    size_t segmentOffset, segmentFileSize;
    bool wideFields;
};
// smallestSegment is where the file-size field ends: 0x10 + 4 = 0x14 here, and 0x20 + 8 = 0x28 in
// the 64-bit form.
constexpr HeaderLayout LAYOUT_32 = {0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 0x14, 0x04, 0x10, false};
constexpr HeaderLayout LAYOUT_64 = {0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 0x28, 0x08, 0x20, true};

const HeaderLayout& layoutOf(const ElfHeader& header) { return header.wide ? LAYOUT_64 : LAYOUT_32; }

uint64_t readWord(const uint8_t* p, bool wide) { return wide ? readLe64(p) : readLe32(p); }

}  // namespace

std::optional<ElfHeader> readElfHeader(const uint8_t* bytes, size_t size) {
    if (size < ELF_HEADER_READ || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F' ||
        bytes[DATA] != LITTLE_ENDIAN_DATA || (bytes[CLASS] != CLASS_32 && bytes[CLASS] != CLASS_64))
        return std::nullopt;
    ElfHeader header;
    header.wide = bytes[CLASS] == CLASS_64;
    const HeaderLayout& at = layoutOf(header);
    header.segmentTable = readWord(bytes + at.segmentTable, at.wideFields);
    header.sectionTable = readWord(bytes + at.sectionTable, at.wideFields);
    header.segmentSize = readLe16(bytes + at.segmentSize);
    header.segmentCount = readLe16(bytes + at.segmentCount);
    header.sectionSize = readLe16(bytes + at.sectionSize);
    header.sectionCount = readLe16(bytes + at.sectionCount);
    return header;
}

ElfSegment readElfSegment(const ElfHeader& header, const uint8_t* entry) {
    const HeaderLayout& at = layoutOf(header);
    return {readLe32(entry),
            readWord(entry + at.segmentOffset, at.wideFields) + readWord(entry + at.segmentFileSize, at.wideFields)};
}

uint64_t elfImageEnd(RecordSource& file) {
    uint8_t bytes[ELF_HEADER_READ];
    if (!file.readAt(0, bytes, sizeof bytes)) return 0;
    const std::optional<ElfHeader> header = readElfHeader(bytes, sizeof bytes);
    if (!header) return 0;
    // Computed in 64 bits: a table at 0x3000 with 10 entries of 0x40 bytes ends at 0x3280.
    uint64_t end =
        header->sectionCount ? header->sectionTable + uint64_t{header->sectionCount} * header->sectionSize : 0;
    if (header->segmentSize < layoutOf(*header).smallestSegment) return end;
    for (uint16_t i = 0; i < header->segmentCount; ++i) {
        uint8_t entry[ELF_SEGMENT_READ];
        // Every entry is read with ELF_SEGMENT_READ bytes, whatever the class; a failed read ends
        // the walk and keeps the end found so far.
        if (!file.readAt(header->segmentTable + uint64_t{i} * header->segmentSize, entry, sizeof entry)) break;
        const uint64_t last = readElfSegment(*header, entry).fileEnd;
        if (last > end) end = last;
    }
    return end;
}
