/*
 * Resolves a central header's sizes, local header offset and disk number by taking 64-bit values
 * from its Zip64 extra block for each fixed field that holds the mark. It also records where those
 * values sit, so a writer can rewrite them in place. resolveCentralHeader does the work. The
 * CentralHeader ...64() accessors call it only when their own field holds the mark and otherwise
 * return the fixed field, so each such call parses the extra field again.
 */
#include "format/central_values.h"

#include "format/byte_cursor.h"

using namespace zip_format;

Zip64Reading resolveCentralHeader(const CentralHeader& header, CentralValues* values) {
    values->uncompressed = header.uncompressedSize();
    values->compressed = header.compressedSize();
    values->localOffset = header.localHeaderOffset();
    values->diskStart = header.diskNumberStart();
    values->length = header.recordLength();
    values->zip64Block = findExtraBlock(header.extra(), header.extraLength(), ZIP64_EXTRA_TAG);
    const std::optional<ExtraBlock>& block = values->zip64Block;
    const size_t dataAt = block ? header.extraOffset() + block->dataOffset() : 0;
    if (block) values->zip64BlockAt = header.extraOffset() + block->offset;

    const bool marked[] = {values->uncompressed == ZIP64_MARK_32, values->compressed == ZIP64_MARK_32,
                           values->localOffset == ZIP64_MARK_32, values->diskStart == ZIP64_MARK_16};
    if (!marked[0] && !marked[1] && !marked[2] && !marked[3]) {
        values->offsetSlotInBlock = 0;
        return Zip64Reading::Resolved;
    }
    if (!block) return Zip64Reading::NoBlock;
    // The block holds only the values whose fields hold the mark, in this order. A value the block is too
    // short for leaves its field's mark.
    ByteCursor cursor(header.record + dataAt, block->length);
    // Writes only when the read succeeded; once the cursor fails, every later read fails too, so
    // each later marked field keeps its mark.
    auto take64 = [&](uint64_t* value) {
        const uint64_t read = cursor.le64();
        if (cursor.ok()) *value = read;
    };
    if (marked[0]) take64(&values->uncompressed);
    if (marked[1]) take64(&values->compressed);
    // If both sizes are marked and present, this is 16; if only one is, it is 8.
    values->offsetSlotInBlock = cursor.position();
    if (marked[2]) {
        // Recorded before the read, so it is set even when the block proves too short and Short is
        // returned.
        values->localOffsetAt = dataAt + cursor.position();
        take64(&values->localOffset);
    }
    if (marked[3]) {
        values->diskStartAt = dataAt + cursor.position();
        // The block stores the disk number in 4 bytes, wider than the header's 2-byte field.
        const uint32_t read = cursor.le32();
        if (cursor.ok()) values->diskStart = read;
    }
    return cursor.ok() ? Zip64Reading::Resolved : Zip64Reading::Short;
}

// The outcome of the reading is dropped: on NoBlock or Short, an unread field still holds its
// fixed value, which is the mark.
CentralValues CentralHeader::values() const {
    CentralValues values;
    resolveCentralHeader(*this, &values);
    return values;
}
uint64_t CentralHeader::uncompressedSize64() const {
    return uncompressedSize() == ZIP64_MARK_32 ? values().uncompressed : uncompressedSize();
}
uint64_t CentralHeader::compressedSize64() const {
    return compressedSize() == ZIP64_MARK_32 ? values().compressed : compressedSize();
}
uint64_t CentralHeader::localHeaderOffset64() const {
    return localHeaderOffset() == ZIP64_MARK_32 ? values().localOffset : localHeaderOffset();
}
uint32_t CentralHeader::diskNumberStart64() const {
    return diskNumberStart() == ZIP64_MARK_16 ? values().diskStart : diskNumberStart();
}
