/*
 * Rewrites a parsed archive's central directory so that it stays valid once shift bytes are put in
 * front of it. moveCentralHeaders copies each central header into a new directory string and
 * raises its local header offset in whatever form the header uses. Headers can grow, which moves
 * every header after them, so their new positions are collected as it goes. shiftOffsets then
 * moves the directory's offset and has placeDirectory write the end records from the rewritten
 * directory.
 */
#include "offset_shift.h"

#include "format/byte_string.h"
#include "mksfx_error.h"
#include "zip_layout.h"

namespace mksfx {
namespace {

// The header's offset no longer fits its 32-bit field: the field takes the mark and the value goes into
// the Zip64 block, after the sizes it holds and before a disk number.
void moveOffsetIntoZip64(std::string& header, const CentralValues& e, std::uint64_t offset, const std::string& path,
                         std::size_t index) {
    const CentralHeader fields = centralHeaderAt(header, 0);
    const std::size_t extraLength = fields.extraLength();
    const std::size_t extraEnd = fields.extraOffset() + extraLength;
    // Only the 64-bit value is needed when a Zip64 block exists; a new block also needs its own
    // header.
    const std::size_t grown = ZIP64_EXTRA_SIZE_FIELD + (e.zip64BlockAt ? 0 : EXTRA_BLOCK_HEADER_SIZE);
    // The extra field length is a 16-bit field, so growth past MAX_EXTRA_LENGTH is refused.
    if (extraLength + grown > MAX_EXTRA_LENGTH)
        throw MksfxError(path + ": the central header of entry " + std::to_string(index + 1) +
                         " has no room left for its offset in Zip64 form");
    if (e.zip64BlockAt) {
        const std::size_t block = *e.zip64BlockAt;
        std::string value(ZIP64_EXTRA_SIZE_FIELD, '\0');
        writeLe64(value, 0, offset);
        // The offset goes at offsetSlotInBlock, after the sizes the block holds, and the block's
        // declared length grows by the inserted value.
        header.insert(block + EXTRA_BLOCK_HEADER_SIZE + e.offsetSlotInBlock, value);
        writeLe16(header, block + EXTRA_BLOCK_LENGTH,
                  static_cast<std::uint16_t>(e.zip64Block->declaredLength + ZIP64_EXTRA_SIZE_FIELD));
    } else {
        // Without a block, a new one holding only the offset is appended at the end of the extra
        // field.
        header.insert(extraEnd, zip64Block({offset}));
    }
    // The header's extra length counts the growth, and the 32-bit field takes the Zip64 mark.
    writeLe16(header, CEN_EXTRA_LENGTH, static_cast<std::uint16_t>(extraLength + grown));
    writeLe32(header, CEN_LOCAL_OFFSET, ZIP64_MARK_32);
}

void moveCentralHeaders(ZipLayout& layout, std::uint64_t shift, const std::string& path) {
    std::string moved;
    moved.reserve(layout.directory.size());
    std::vector<std::size_t> positions;
    positions.reserve(layout.centralHeaders.size());
    const std::string_view directory = layout.directory;
    for (std::size_t index = 0; index < layout.centralHeaders.size(); ++index) {
        const std::size_t pos = layout.centralHeaders[index];
        // Each entry is read from the original directory at its original position; only the copy
        // is changed.
        const CentralValues e = readCentralEntry(path, directory, pos, index);
        std::string header(directory.substr(pos, e.length));
        const std::uint64_t offset = e.localOffset + shift;
        // Three cases: an offset already in Zip64 form is rewritten there, one below ZIP64_FROM_32
        // stays 32-bit, and a larger one moves into Zip64.
        if (e.localOffsetAt)
            writeLe64(header, *e.localOffsetAt, offset);
        else if (offset < ZIP64_FROM_32)
            writeLe32(header, CEN_LOCAL_OFFSET, static_cast<std::uint32_t>(offset));
        else
            moveOffsetIntoZip64(header, e, offset, path, index);
        // Positions refer to the new directory, where earlier headers may have grown.
        positions.push_back(moved.size());
        moved += header;
    }
    layout.directory = std::move(moved);
    layout.centralHeaders = std::move(positions);
}

}  // namespace

void shiftOffsets(ZipLayout& layout, std::uint64_t shift, const std::string& path) {
    moveCentralHeaders(layout, shift, path);
    // The directory starts shift bytes later too, and placeDirectory takes its size and count from
    // the rewritten headers.
    layout.directoryOffset += shift;
    placeDirectory(layout.endRecords,
                   {0, layout.centralHeaders.size(), layout.directory.size(), layout.directoryOffset}, ZIP64_VERSION);
}

}  // namespace mksfx
