/*
 * Walks an extra field's blocks with a ByteCursor and answers the first block with the wanted tag.
 */
#include "format/extra_field.h"

#include "format/byte_cursor.h"
#include "format/zip_format.h"

size_t ExtraBlock::dataOffset() const { return offset + zip_format::EXTRA_BLOCK_HEADER_SIZE; }

std::optional<ExtraBlock> findExtraBlock(const uint8_t* extra, size_t length, uint16_t tag) {
    ByteCursor cursor(extra, length);
    while (cursor.remaining() >= zip_format::EXTRA_BLOCK_HEADER_SIZE) {
        ExtraBlock block;
        block.offset = cursor.position();
        const uint16_t blockTag = cursor.le16();
        block.declaredLength = cursor.le16();
        // A block cut short still matches: with 3 bytes left under a declared length of 10, length
        // is 3 and whole() is false.
        block.length = block.declaredLength < cursor.remaining() ? block.declaredLength : cursor.remaining();
        if (blockTag == tag) return block;
        if (!cursor.skip(block.declaredLength)) break;
    }
    return std::nullopt;
}
