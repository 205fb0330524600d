#include "offset_shift.h"

#include "byte_order.h"
#include "mksfx_error.h"
#include "zip_layout.h"

namespace mksfx {
namespace {

constexpr std::size_t MAX_EXTRA_LENGTH = 0xFFFF;
constexpr std::size_t ZIP64_VALUE_SIZE = 8;

// The header's offset no longer fits its 32-bit field: the field takes the mark and the value goes into
// the Zip64 block, after the sizes it holds and before a disk number.
void moveOffsetIntoZip64(std::string& header, const CentralEntry& e, std::uint64_t offset, const std::string& path,
                         std::size_t index) {
    const std::size_t extraLength = readLe16(header, CEN_EXTRA_LENGTH);
    const std::size_t grown = ZIP64_VALUE_SIZE + (e.zip64BlockAt ? 0 : EXTRA_BLOCK_HEADER_SIZE);
    if (extraLength + grown > MAX_EXTRA_LENGTH)
        throw MksfxError(path + ": the central header of entry " + std::to_string(index + 1) +
                         " has no room left for its offset in Zip64 form");
    std::string value(ZIP64_VALUE_SIZE, '\0');
    writeLe64(value, 0, offset);
    if (e.zip64BlockAt) {
        const std::size_t block = *e.zip64BlockAt;
        header.insert(block + EXTRA_BLOCK_HEADER_SIZE + e.offsetSlotInBlock, value);
        writeLe16(header, block + EXTRA_BLOCK_LENGTH,
                  static_cast<std::uint16_t>(readLe16(header, block + EXTRA_BLOCK_LENGTH) + ZIP64_VALUE_SIZE));
    } else {
        std::string block(EXTRA_BLOCK_HEADER_SIZE, '\0');
        writeLe16(block, EXTRA_BLOCK_TAG, ZIP64_EXTRA_TAG);
        writeLe16(block, EXTRA_BLOCK_LENGTH, ZIP64_VALUE_SIZE);
        header.insert(CENTRAL_HEADER_SIZE + readLe16(header, CEN_NAME_LENGTH) + extraLength, block + value);
    }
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
        const CentralEntry e = readCentralEntry(path, directory, pos, index);
        std::string header(directory.substr(pos, e.length));
        const std::uint64_t offset = e.localOffset + shift;
        if (e.localOffsetAt)
            writeLe64(header, *e.localOffsetAt, offset);
        else if (offset < ZIP64_FROM_32)
            writeLe32(header, CEN_LOCAL_OFFSET, static_cast<std::uint32_t>(offset));
        else
            moveOffsetIntoZip64(header, e, offset, path, index);
        positions.push_back(moved.size());
        moved += header;
    }
    layout.directory = std::move(moved);
    layout.centralHeaders = std::move(positions);
}

// A Zip64 end record and its locator, for an archive that had none and now needs them; their values are
// written with the others.
void addZip64EndRecords(ZipLayout& layout) {
    std::string records(ZIP64_END_RECORD_SIZE + ZIP64_LOCATOR_SIZE, '\0');
    writeLe32(records, 0, ZIP64_END_RECORD_SIGNATURE);
    writeLe64(records, Z64END_RECORD_LENGTH, ZIP64_END_RECORD_SIZE - Z64END_LENGTH_COUNTED_FROM);
    writeLe16(records, Z64END_MADE_BY, ZIP64_VERSION);
    writeLe16(records, Z64END_VERSION_NEEDED, ZIP64_VERSION);
    writeLe32(records, ZIP64_END_RECORD_SIZE, ZIP64_LOCATOR_SIGNATURE);
    writeLe32(records, ZIP64_END_RECORD_SIZE + Z64LOC_TOTAL_DISKS, 1);
    layout.endRecords.insert(0, records);
    layout.zip64EndInRecords = 0;
    layout.locatorInRecords = ZIP64_END_RECORD_SIZE;
    layout.endRecordInRecords += records.size();
}

void writeEndRecords(ZipLayout& layout) {
    const std::uint64_t count = layout.entryCount, size = layout.directory.size(), offset = layout.directoryOffset;
    if (!layout.zip64EndInRecords && (count >= ZIP64_FROM_16 || size >= ZIP64_FROM_32 || offset >= ZIP64_FROM_32))
        addZip64EndRecords(layout);
    std::string& records = layout.endRecords;
    const bool zip64 = layout.zip64EndInRecords.has_value();
    if (zip64) {
        const std::size_t z = *layout.zip64EndInRecords;
        writeLe64(records, z + Z64END_DISK_ENTRIES, count);
        writeLe64(records, z + Z64END_ENTRIES, count);
        writeLe64(records, z + Z64END_DIR_SIZE, size);
        writeLe64(records, z + Z64END_DIR_OFFSET, offset);
        writeLe64(records, *layout.locatorInRecords + Z64LOC_OFFSET, offset + size + z);
    }
    const std::size_t end = layout.endRecordInRecords;
    auto put16 = [&](std::size_t field, std::uint64_t value) {
        if (zip64 && readLe16(records, end + field) == ZIP64_MARK_16) return;
        writeLe16(records, end + field, value < ZIP64_FROM_16 ? static_cast<std::uint16_t>(value) : ZIP64_MARK_16);
    };
    auto put32 = [&](std::size_t field, std::uint64_t value) {
        if (zip64 && readLe32(records, end + field) == ZIP64_MARK_32) return;
        writeLe32(records, end + field, value < ZIP64_FROM_32 ? static_cast<std::uint32_t>(value) : ZIP64_MARK_32);
    };
    put16(END_DISK_ENTRIES, count);
    put16(END_ENTRIES, count);
    put32(END_DIR_SIZE, size);
    put32(END_DIR_OFFSET, offset);
}

} // namespace

void shiftOffsets(ZipLayout& layout, std::uint64_t shift, const std::string& path) {
    moveCentralHeaders(layout, shift, path);
    layout.directoryOffset += shift;
    writeEndRecords(layout);
}

} // namespace mksfx
