#include "zip_layout.h"

#include "byte_order.h"
#include "input_file.h"
#include "mksfx_error.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace mksfx {
namespace {

[[noreturn]] void refuse(const InputFile& archive, const std::string& why) {
    throw MksfxError(archive.path() + ": " + why);
}

std::string entryLabel(std::size_t index) { return "entry " + std::to_string(index + 1); }

} // namespace

// The end record is searched backwards from the end of the file. A comment may itself contain
// the signature, so a candidate counts only if its comment length reaches exactly to the end.
std::optional<std::uint64_t> findEndRecord(const InputFile& archive) {
    if (archive.size() < END_RECORD_SIZE) return std::nullopt;
    std::uint64_t windowSize = std::min<std::uint64_t>(archive.size(), END_RECORD_SIZE + MAX_COMMENT_LENGTH);
    std::uint64_t windowStart = archive.size() - windowSize;
    std::string window = archive.readAt(windowStart, static_cast<std::size_t>(windowSize));
    for (std::size_t pos = window.size() - END_RECORD_SIZE + 1; pos-- > 0;) {
        if (readLe32(window, pos) == END_RECORD_SIGNATURE &&
            pos + END_RECORD_SIZE + readLe16(window, pos + END_COMMENT_LENGTH) == window.size())
            return windowStart + pos;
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

bool hasZip64Block(std::string_view extra) { return hasExtraBlock(extra, ZIP64_EXTRA_TAG); }

std::size_t checkedCentralHeaderLength(const InputFile& archive, std::string_view directory, std::size_t pos,
                                      std::size_t index) {
    if (pos + CENTRAL_HEADER_SIZE > directory.size() || readLe32(directory, pos) != CENTRAL_HEADER_SIGNATURE)
        refuse(archive, "the central directory holds fewer headers than the end record says");
    std::string_view central = directory.substr(pos);
    std::size_t nameLength = readLe16(central, CEN_NAME_LENGTH);
    std::size_t extraLength = readLe16(central, CEN_EXTRA_LENGTH);
    std::size_t length = CENTRAL_HEADER_SIZE + nameLength + extraLength + readLe16(central, CEN_COMMENT_LENGTH);
    if (length > central.size())
        refuse(archive, "the central header of " + entryLabel(index) + " runs past the central directory");
    if (readLe32(central, CEN_COMPRESSED) == ZIP64_MARK_32 ||
        readLe32(central, CEN_UNCOMPRESSED) == ZIP64_MARK_32 ||
        readLe32(central, CEN_LOCAL_OFFSET) == ZIP64_MARK_32 ||
        hasZip64Block(central.substr(CENTRAL_HEADER_SIZE + nameLength, extraLength)))
        refuse(archive, "Zip64 archives are not supported");
    return length;
}

bool localHeaderAsksForZip64(const InputFile& file, std::string_view local, std::uint64_t offset, std::uint64_t limit) {
    std::uint64_t extraStart = offset + LOCAL_HEADER_SIZE + readLe16(local, LOC_NAME_LENGTH);
    std::uint64_t dataStart = extraStart + readLe16(local, LOC_EXTRA_LENGTH);
    return readLe32(local, LOC_COMPRESSED) == ZIP64_MARK_32 ||
           readLe32(local, LOC_UNCOMPRESSED) == ZIP64_MARK_32 ||
           (dataStart <= limit && hasZip64Block(file.readAt(extraStart, static_cast<std::size_t>(dataStart - extraStart))));
}

void checkEndRecordForm(const InputFile& archive, std::string_view end, std::uint64_t endOffset) {
    bool zip64Marks = readLe16(end, END_DISK) == ZIP64_MARK_16 ||
                      readLe16(end, END_DIR_DISK) == ZIP64_MARK_16 ||
                      readLe16(end, END_DISK_ENTRIES) == ZIP64_MARK_16 ||
                      readLe16(end, END_ENTRIES) == ZIP64_MARK_16 ||
                      readLe32(end, END_DIR_SIZE) == ZIP64_MARK_32 ||
                      readLe32(end, END_DIR_OFFSET) == ZIP64_MARK_32;
    bool locator = endOffset >= ZIP64_LOCATOR_SIZE &&
                   readLe32(archive.readAt(endOffset - ZIP64_LOCATOR_SIZE, 4), 0) ==
                       ZIP64_LOCATOR_SIGNATURE;
    if (zip64Marks || locator) refuse(archive, "Zip64 archives are not supported");
    // The stub takes the first end record it finds from the end of the file: a comment that holds
    // the signature would be taken for the record.
    std::string_view comment = end.substr(END_RECORD_SIZE);
    for (std::size_t pos = 0; pos + 4 <= comment.size(); ++pos) {
        if (readLe32(comment, pos) == END_RECORD_SIGNATURE)
            refuse(archive, "the archive comment contains an end-of-directory signature");
    }
}

namespace {

void checkEndRecord(const InputFile& archive, std::string_view end, std::uint64_t endOffset) {
    checkEndRecordForm(archive, end, endOffset);
    if (readLe16(end, END_DISK) != 0 || readLe16(end, END_DIR_DISK) != 0 ||
        readLe16(end, END_DISK_ENTRIES) != readLe16(end, END_ENTRIES))
        refuse(archive, "archives on several disks are not supported");

    std::uint64_t directoryEnd =
        std::uint64_t{readLe32(end, END_DIR_OFFSET)} + readLe32(end, END_DIR_SIZE);
    if (directoryEnd > endOffset) refuse(archive, "the central directory lies outside the archive");
    // Anything between the directory and the end record would make ZIP tools "correct" offsets.
    if (directoryEnd != endOffset)
        refuse(archive, "the central directory does not end where the end record begins "
                        "(if data was put in front of the archive, run zip -A on it first)");
}

// Every central header must lie inside the directory and point at a local header whose entry
// lies before the directory; the offsets are then right for the file as it stands.
void checkLocalHeader(const InputFile& archive, const ZipLayout& layout, std::string_view central,
                      std::size_t index) {
    std::uint64_t offset = readLe32(central, CEN_LOCAL_OFFSET);
    if (offset + LOCAL_HEADER_SIZE > layout.directoryOffset)
        refuse(archive, "the local header of " + entryLabel(index) + " lies outside the archive");
    std::string local = archive.readAt(offset, LOCAL_HEADER_SIZE);
    if (readLe32(local, 0) != LOCAL_HEADER_SIGNATURE)
        refuse(archive, "no local header where the directory places " + entryLabel(index));
    std::uint64_t dataStart = offset + LOCAL_HEADER_SIZE + readLe16(local, LOC_NAME_LENGTH) +
                              readLe16(local, LOC_EXTRA_LENGTH);
    if (localHeaderAsksForZip64(archive, local, offset, layout.directoryOffset))
        refuse(archive, "Zip64 archives are not supported");
    if (dataStart + readLe32(central, CEN_COMPRESSED) > layout.directoryOffset)
        refuse(archive, "the data of " + entryLabel(index) + " runs past the central directory");
}

void readCentralDirectory(const InputFile& archive, ZipLayout& layout, std::size_t entryCount,
                          std::uint32_t directorySize) {
    std::string_view directory = std::string_view(layout.tail).substr(0, directorySize);
    std::size_t pos = 0;
    for (std::size_t index = 0; index < entryCount; ++index) {
        std::size_t length = checkedCentralHeaderLength(archive, directory, pos, index);
        std::string_view central = directory.substr(pos);
        if (readLe16(central, CEN_DISK_START) != 0)
            refuse(archive, "archives on several disks are not supported");
        checkLocalHeader(archive, layout, central, index);
        layout.centralHeaders.push_back(static_cast<std::uint32_t>(pos));
        pos += length;
    }
    if (pos != directory.size())
        refuse(archive, "the central directory holds more than the end record says");
}

} // namespace

ZipLayout readZipLayout(const InputFile& archive) {
    if (archive.size() >= OUTPUT_SIZE_LIMIT) refuse(archive, "archives of 4 GiB or more are not supported");
    std::optional<std::uint64_t> endOffset = findEndRecord(archive);
    if (!endOffset) refuse(archive, "not a ZIP archive (no end record found)");
    // Found only where its comment reaches exactly to the end of the file, so the whole record is there.
    std::string end = archive.readAt(*endOffset, static_cast<std::size_t>(archive.size() - *endOffset));
    checkEndRecord(archive, end, *endOffset);

    // Both fit in 32 bits: a larger archive would have needed Zip64 records.
    ZipLayout layout;
    layout.archiveSize = archive.size();
    layout.directoryOffset = readLe32(end, END_DIR_OFFSET);
    layout.endRecordOffset = static_cast<std::uint32_t>(*endOffset);
    layout.endRecordInTail = layout.endRecordOffset - layout.directoryOffset;
    layout.tail = archive.readAt(layout.directoryOffset,
                                 static_cast<std::size_t>(archive.size() - layout.directoryOffset));
    readCentralDirectory(archive, layout, readLe16(end, END_ENTRIES),
                         readLe32(end, END_DIR_SIZE));
    return layout;
}

} // namespace mksfx
