#include "zip_layout.h"

#include "byte_order.h"
#include "input_file.h"
#include "mksfx_error.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace mksfx {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) { throw MksfxError(path + ": " + why); }

[[noreturn]] void refuse(const InputFile& archive, const std::string& why) { refuse(archive.path(), why); }

std::string entryLabel(std::size_t index) { return "entry " + std::to_string(index + 1); }

} // namespace

// The end record is searched backwards from the end of the file. A comment may itself contain
// the signature, so a candidate counts only if its comment length reaches exactly to the end.
std::optional<LocatedEnd> locateEndRecords(const InputFile& archive) {
    if (archive.size() < END_RECORD_SIZE) return std::nullopt;
    std::uint64_t windowSize = std::min<std::uint64_t>(archive.size(), END_RECORD_SIZE + MAX_COMMENT_LENGTH);
    std::uint64_t windowStart = archive.size() - windowSize;
    std::string window = archive.readAt(windowStart, static_cast<std::size_t>(windowSize));
    for (std::size_t pos = window.size() - END_RECORD_SIZE + 1; pos-- > 0;) {
        if (readLe32(window, pos) == END_RECORD_SIGNATURE &&
            pos + END_RECORD_SIZE + readLe16(window, pos + END_COMMENT_LENGTH) == window.size())
            return LocatedEnd{windowStart + pos, window.substr(pos)};
    }
    return std::nullopt;
}

bool hasExtraBlock(std::string_view extra, std::uint16_t tag) {
    for (std::size_t pos = 0; pos + EXTRA_BLOCK_HEADER_SIZE <= extra.size();
         pos += EXTRA_BLOCK_HEADER_SIZE + readLe16(extra, pos + EXTRA_BLOCK_LENGTH)) {
        if (readLe16(extra, pos + EXTRA_BLOCK_TAG) == tag) return true;
    }
    return false;
}

std::string zip64Block(const std::vector<std::uint64_t>& values) {
    if (values.empty()) return {};
    std::string block(EXTRA_BLOCK_HEADER_SIZE + ZIP64_EXTRA_SIZE_FIELD * values.size(), '\0');
    writeLe16(block, EXTRA_BLOCK_TAG, ZIP64_EXTRA_TAG);
    writeLe16(block, EXTRA_BLOCK_LENGTH, static_cast<std::uint16_t>(ZIP64_EXTRA_SIZE_FIELD * values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        writeLe64(block, EXTRA_BLOCK_HEADER_SIZE + ZIP64_EXTRA_SIZE_FIELD * i, values[i]);
    return block;
}

std::optional<std::size_t> findExtraBlock(std::string_view extra, std::uint16_t tag) {
    for (std::size_t pos = 0; pos + EXTRA_BLOCK_HEADER_SIZE <= extra.size();
         pos += EXTRA_BLOCK_HEADER_SIZE + readLe16(extra, pos + EXTRA_BLOCK_LENGTH)) {
        if (readLe16(extra, pos + EXTRA_BLOCK_TAG) == tag &&
            pos + EXTRA_BLOCK_HEADER_SIZE + readLe16(extra, pos + EXTRA_BLOCK_LENGTH) <= extra.size())
            return pos;
    }
    return std::nullopt;
}

CentralEntry readCentralEntry(const std::string& path, std::string_view directory, std::size_t pos, std::size_t index) {
    if (pos + CENTRAL_HEADER_SIZE > directory.size() || readLe32(directory, pos) != CENTRAL_HEADER_SIGNATURE)
        refuse(path, "the central directory holds fewer headers than the end record says");
    std::string_view central = directory.substr(pos);
    std::size_t nameLength = readLe16(central, CEN_NAME_LENGTH);
    std::size_t extraLength = readLe16(central, CEN_EXTRA_LENGTH);
    CentralEntry e;
    e.length = CENTRAL_HEADER_SIZE + nameLength + extraLength + readLe16(central, CEN_COMMENT_LENGTH);
    if (e.length > central.size())
        refuse(path, "the central header of " + entryLabel(index) + " runs past the central directory");
    e.uncompressed = readLe32(central, CEN_UNCOMPRESSED);
    e.compressed = readLe32(central, CEN_COMPRESSED);
    e.localOffset = readLe32(central, CEN_LOCAL_OFFSET);
    e.diskStart = readLe16(central, CEN_DISK_START);

    const std::size_t extraAt = CENTRAL_HEADER_SIZE + nameLength;
    std::optional<std::size_t> block = findExtraBlock(central.substr(extraAt, extraLength), ZIP64_EXTRA_TAG);
    if (block) e.zip64BlockAt = extraAt + *block;
    const std::size_t dataAt = block ? *e.zip64BlockAt + EXTRA_BLOCK_HEADER_SIZE : 0;
    const std::size_t dataLength = block ? readLe16(central, *e.zip64BlockAt + EXTRA_BLOCK_LENGTH) : 0;
    // The block holds only the values whose fields hold the mark, in this order.
    std::size_t used = 0;
    auto take = [&](std::size_t width) -> std::uint64_t {
        if (!block || used + width > dataLength)
            refuse(path, "the central header of " + entryLabel(index) + " lacks the Zip64 values its fields ask for");
        std::uint64_t value = width == 8 ? readLe64(central, dataAt + used) : readLe32(central, dataAt + used);
        used += width;
        return value;
    };
    if (e.uncompressed == ZIP64_MARK_32) e.uncompressed = take(8);
    if (e.compressed == ZIP64_MARK_32) e.compressed = take(8);
    e.offsetSlotInBlock = used;
    if (e.localOffset == ZIP64_MARK_32) {
        e.localOffsetAt = dataAt + used;
        e.localOffset = take(8);
    }
    if (e.diskStart == ZIP64_MARK_16) {
        e.diskStartAt = dataAt + used;
        e.diskStart = static_cast<std::uint32_t>(take(4));
    }
    return e;
}

void checkCommentForm(const InputFile& archive, std::string_view end) {
    // The stub takes the first end record it finds from the end of the file: a comment that holds
    // the signature would be taken for the record.
    std::string_view comment = end.substr(END_RECORD_SIZE);
    for (std::size_t pos = 0; pos + 4 <= comment.size(); ++pos) {
        if (readLe32(comment, pos) == END_RECORD_SIGNATURE)
            refuse(archive, "the archive comment contains an end-of-directory signature");
    }
}

EndRecordFacts readEndRecords(const InputFile& archive, const LocatedEnd& located) {
    const std::string_view end = located.record;
    const std::uint64_t endOffset = located.offset;
    EndRecordFacts f;
    f.disk = readLe16(end, END_DISK);
    f.directoryDisk = readLe16(end, END_DIR_DISK);
    f.diskEntries = readLe16(end, END_DISK_ENTRIES);
    f.entries = readLe16(end, END_ENTRIES);
    f.directorySize = readLe32(end, END_DIR_SIZE);
    f.directoryOffset = readLe32(end, END_DIR_OFFSET);
    f.totalDisks = f.disk + 1;
    f.recordsStart = endOffset;
    if (endOffset < ZIP64_LOCATOR_SIZE) return f;
    const std::uint64_t locatorOffset = endOffset - ZIP64_LOCATOR_SIZE;
    const std::string locator = archive.readAt(locatorOffset, ZIP64_LOCATOR_SIZE);
    if (readLe32(locator, 0) != ZIP64_LOCATOR_SIGNATURE) return f;
    const std::uint64_t z64 = readLe64(locator, Z64LOC_OFFSET);
    if (z64 > locatorOffset || locatorOffset - z64 < ZIP64_END_RECORD_SIZE)
        refuse(archive, "the Zip64 locator points outside the archive");
    const std::string record = archive.readAt(z64, ZIP64_END_RECORD_SIZE);
    if (readLe32(record, 0) != ZIP64_END_RECORD_SIGNATURE)
        refuse(archive, "no Zip64 end record where the Zip64 locator points");
    // Anything between the record and its locator would be lost on the way, or read as the record's own.
    if (readLe64(record, Z64END_RECORD_LENGTH) != locatorOffset - z64 - Z64END_LENGTH_COUNTED_FROM)
        refuse(archive, "the Zip64 end record does not end where its locator begins");

    // A 32-bit field that does not hold the mark must say what the Zip64 record says.
    bool agrees = true;
    auto merge = [&](std::uint64_t& value, std::uint64_t mark, std::uint64_t wide) {
        if (value != mark && value != wide) agrees = false;
        value = wide;
    };
    std::uint64_t disk = f.disk, directoryDisk = f.directoryDisk;
    merge(disk, ZIP64_MARK_16, readLe32(record, Z64END_DISK));
    merge(directoryDisk, ZIP64_MARK_16, readLe32(record, Z64END_DIR_DISK));
    merge(f.diskEntries, ZIP64_MARK_16, readLe64(record, Z64END_DISK_ENTRIES));
    merge(f.entries, ZIP64_MARK_16, readLe64(record, Z64END_ENTRIES));
    merge(f.directorySize, ZIP64_MARK_32, readLe64(record, Z64END_DIR_SIZE));
    merge(f.directoryOffset, ZIP64_MARK_32, readLe64(record, Z64END_DIR_OFFSET));
    if (!agrees) refuse(archive, "the Zip64 end record and the end record disagree");
    f.disk = static_cast<std::uint32_t>(disk);
    f.directoryDisk = static_cast<std::uint32_t>(directoryDisk);
    f.totalDisks = readLe32(locator, Z64LOC_TOTAL_DISKS);
    if (readLe32(locator, Z64LOC_DISK) != f.disk || (f.totalDisks != f.disk + 1 && !(f.totalDisks == 0 && f.disk == 0)))
        refuse(archive, "the Zip64 locator and the end record disagree on the disks");
    f.totalDisks = f.disk + 1;
    f.zip64EndOffset = z64;
    f.recordsStart = z64;
    return f;
}

namespace {

// Every central header must lie inside the directory and point at a local header whose entry
// lies before the directory; the offsets are then right for the file as it stands.
void checkLocalHeader(const InputFile& archive, std::uint64_t directoryOffset, const CentralEntry& e,
                      std::size_t index) {
    if (e.localOffset > directoryOffset || directoryOffset - e.localOffset < LOCAL_HEADER_SIZE)
        refuse(archive, "the local header of " + entryLabel(index) + " lies outside the archive");
    std::string local = archive.readAt(e.localOffset, LOCAL_HEADER_SIZE);
    if (readLe32(local, 0) != LOCAL_HEADER_SIGNATURE)
        refuse(archive, "no local header where the directory places " + entryLabel(index));
    std::uint64_t dataStart = e.localOffset + LOCAL_HEADER_SIZE + readLe16(local, LOC_NAME_LENGTH) +
                              readLe16(local, LOC_EXTRA_LENGTH);
    if (dataStart > directoryOffset || e.compressed > directoryOffset - dataStart)
        refuse(archive, "the data of " + entryLabel(index) + " runs past the central directory");
}

void readCentralDirectory(const InputFile& archive, ZipLayout& layout, std::uint64_t entryCount) {
    std::string_view directory = layout.directory;
    std::size_t pos = 0;
    for (std::uint64_t index = 0; index < entryCount; ++index) {
        CentralEntry e = readCentralEntry(archive.path(), directory, pos, static_cast<std::size_t>(index));
        if (e.diskStart != 0) refuse(archive, "archives on several disks are not supported");
        checkLocalHeader(archive, layout.directoryOffset, e, static_cast<std::size_t>(index));
        layout.centralHeaders.push_back(pos);
        pos += e.length;
    }
    if (pos != directory.size())
        refuse(archive, "the central directory holds more than the end record says");
}

} // namespace

ZipLayout readZipLayout(const InputFile& archive, const LocatedEnd& end) {
    checkCommentForm(archive, end.record);
    EndRecordFacts f = readEndRecords(archive, end);
    if (f.disk != 0 || f.directoryDisk != 0 || f.diskEntries != f.entries)
        refuse(archive, "archives on several disks are not supported");
    if (f.directoryOffset > f.recordsStart || f.directorySize > f.recordsStart - f.directoryOffset)
        refuse(archive, "the central directory lies outside the archive");
    // Anything between the directory and the end records would make ZIP tools "correct" offsets.
    if (f.directoryOffset + f.directorySize != f.recordsStart)
        refuse(archive, "the central directory does not end where the end record begins "
                        "(if data was put in front of the archive, run zip -A on it first)");
    // Every header takes its fixed bytes at least: a larger count cannot be right, whatever it would cost.
    if (f.entries > f.directorySize / CENTRAL_HEADER_SIZE)
        refuse(archive, "the central directory holds fewer headers than the end record says");

    ZipLayout layout;
    layout.directoryOffset = f.directoryOffset;
    layout.directory = archive.readAt(f.directoryOffset, static_cast<std::size_t>(f.directorySize));
    layout.endRecords.bytes = archive.readAt(f.recordsStart, static_cast<std::size_t>(archive.size() - f.recordsStart));
    layout.endRecords.hasZip64End = f.zip64EndOffset.has_value();
    layout.endRecords.endRecord = static_cast<std::size_t>(end.offset - f.recordsStart);
    readCentralDirectory(archive, layout, f.entries);
    return layout;
}

} // namespace mksfx
