#include "zip_layout.h"

#include "format/byte_string.h"
#include "input_file.h"
#include "mksfx_error.h"

#include "format/end_record.h"
#include "format/end_record_search.h"
#include "format/local_header.h"
#include "format/zip64_end.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

namespace mksfx {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) { throw MksfxError(path + ": " + why); }

[[noreturn]] void refuse(const InputFile& archive, const std::string& why) { refuse(archive.path(), why); }

std::string entryLabel(std::size_t index) { return "entry " + std::to_string(index + 1); }

}  // namespace

// The end record is searched backwards from the end of the file. A comment may itself contain
// the signature, so a candidate counts only if its comment length reaches exactly to the end.
std::optional<LocatedEnd> locateEndRecords(const InputFile& archive) {
    if (archive.size() < END_RECORD_SIZE) return std::nullopt;
    std::uint64_t windowSize = std::min<std::uint64_t>(archive.size(), END_RECORD_SIZE + MAX_COMMENT_LENGTH);
    std::uint64_t windowStart = archive.size() - windowSize;
    std::string window = archive.readAt(windowStart, static_cast<std::size_t>(windowSize));
    const std::optional<std::size_t> pos = findEndRecordIn(reinterpret_cast<const std::uint8_t*>(window.data()),
                                                           window.size(), window.size(), EndRecordRule::CommentToEnd);
    if (!pos) return std::nullopt;
    return LocatedEnd{windowStart + *pos, window.substr(*pos)};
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

CentralValues readCentralEntry(const std::string& path, std::string_view directory, std::size_t pos,
                               std::size_t index) {
    if (pos + CENTRAL_HEADER_SIZE > directory.size() || readLe32(directory, pos) != CENTRAL_HEADER_SIGNATURE)
        refuse(path, "the central directory holds fewer headers than the end record says");
    const CentralHeader header = centralHeaderAt(directory, pos);
    if (header.recordLength() > directory.size() - pos)
        refuse(path, "the central header of " + entryLabel(index) + " runs past the central directory");
    CentralValues e;
    const Zip64Reading reading = resolveCentralHeader(header, &e);
    // A Zip64 block cut by the end of the extra field is none: its values and its room are not to be trusted.
    const bool whole = e.zip64Block && e.zip64Block->whole();
    if (!whole) e.zip64BlockAt.reset();
    if (header.hasZip64Mark() && (reading != Zip64Reading::Resolved || !whole))
        refuse(path, "the central header of " + entryLabel(index) + " lacks the Zip64 values its fields ask for");
    return e;
}

void checkCommentForm(const InputFile& archive, std::string_view end) {
    // The stub takes the first end record it finds from the end of the file: a comment that holds
    // the signature would be taken for the record.
    std::string_view comment = end.substr(END_RECORD_SIZE);
    if (findLastDword(END_RECORD_SIGNATURE, reinterpret_cast<const std::uint8_t*>(comment.data()), comment.size()))
        refuse(archive, "the archive comment contains an end-of-directory signature");
}

namespace {

// The archive's records, read where the end record's locator points. A failed read keeps its refusal for
// the caller to throw: the format's code is built without exceptions.
class ArchiveRecords final : public RecordSource {
public:
    explicit ArchiveRecords(const InputFile& archive) : archive_(archive) {}
    bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        try {
            const std::string bytes = archive_.readAt(offset, count);
            std::copy(bytes.begin(), bytes.end(), buffer);
            return true;
        } catch (const MksfxError&) {
            failure_ = std::current_exception();
            return false;
        }
    }
    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const InputFile& archive_;
    std::exception_ptr failure_;
};

}  // namespace

EndRecordFacts readEndRecords(const InputFile& archive, const LocatedEnd& located) {
    const EndRecordView end{reinterpret_cast<const std::uint8_t*>(located.record.data())};
    const std::uint64_t endOffset = located.offset;
    EndRecordFacts f;
    static_cast<DirectoryValues&>(f) = end.values();
    f.totalDisks = f.disk + 1;
    f.recordsStart = endOffset;
    ArchiveRecords records(archive);
    const Zip64End found = readZip64End(records, endOffset);
    records.rethrowFailure();
    switch (found.reading) {
    case Zip64EndReading::NoLocator:
        return f;
    case Zip64EndReading::RecordOutside:
        refuse(archive, "the Zip64 locator points outside the archive");
    case Zip64EndReading::RecordUnread:
    case Zip64EndReading::NotARecord:
        refuse(archive, "no Zip64 end record where the Zip64 locator points");
    case Zip64EndReading::Found:
        break;
    }
    const std::uint64_t z64 = found.locator.recordOffset;
    const Zip64EndValues& record = found.values;
    // Anything between the record and its locator would be lost on the way, or read as the record's own.
    if (record.recordLength != found.locatorOffset - z64 - Z64END_LENGTH_COUNTED_FROM)
        refuse(archive, "the Zip64 end record does not end where its locator begins");

    // A 32-bit field that does not hold the mark must say what the Zip64 record says.
    bool agrees = true;
    auto merge = [&](std::uint64_t& value, std::uint64_t mark, std::uint64_t wide) {
        if (value != mark && value != wide) agrees = false;
        value = wide;
    };
    std::uint64_t disk = f.disk, directoryDisk = f.directoryDisk;
    merge(disk, ZIP64_MARK_16, record.disk);
    merge(directoryDisk, ZIP64_MARK_16, record.directoryDisk);
    merge(f.diskEntries, ZIP64_MARK_16, record.diskEntries);
    merge(f.entries, ZIP64_MARK_16, record.entries);
    merge(f.directorySize, ZIP64_MARK_32, record.directorySize);
    merge(f.directoryOffset, ZIP64_MARK_32, record.directoryOffset);
    if (!agrees) refuse(archive, "the Zip64 end record and the end record disagree");
    f.disk = static_cast<std::uint32_t>(disk);
    f.directoryDisk = static_cast<std::uint32_t>(directoryDisk);
    f.totalDisks = found.locator.totalDisks;
    if (found.locator.disk != f.disk || (f.totalDisks != f.disk + 1 && !(f.totalDisks == 0 && f.disk == 0)))
        refuse(archive, "the Zip64 locator and the end record disagree on the disks");
    f.totalDisks = f.disk + 1;
    f.zip64EndOffset = z64;
    f.recordsStart = z64;
    return f;
}

namespace {

// Every central header must lie inside the directory and point at a local header whose entry
// lies before the directory; the offsets are then right for the file as it stands.
void checkLocalHeader(const InputFile& archive, std::uint64_t directoryOffset, const CentralValues& e,
                      std::size_t index) {
    if (e.localOffset > directoryOffset || directoryOffset - e.localOffset < LOCAL_HEADER_SIZE)
        refuse(archive, "the local header of " + entryLabel(index) + " lies outside the archive");
    LocalHeader local;
    const std::string bytes = archive.readAt(e.localOffset, LOCAL_HEADER_SIZE);
    std::copy(bytes.begin(), bytes.end(), local.bytes);
    if (local.signature() != LOCAL_HEADER_SIGNATURE)
        refuse(archive, "no local header where the directory places " + entryLabel(index));
    std::uint64_t dataStart = e.localOffset + LOCAL_HEADER_SIZE + local.nameLength() + local.extraLength();
    if (dataStart > directoryOffset || e.compressed > directoryOffset - dataStart)
        refuse(archive, "the data of " + entryLabel(index) + " runs past the central directory");
}

void readCentralDirectory(const InputFile& archive, ZipLayout& layout, std::uint64_t entryCount) {
    std::string_view directory = layout.directory;
    std::size_t pos = 0;
    for (std::uint64_t index = 0; index < entryCount; ++index) {
        CentralValues e = readCentralEntry(archive.path(), directory, pos, static_cast<std::size_t>(index));
        if (e.diskStart != 0) refuse(archive, "archives on several disks are not supported");
        checkLocalHeader(archive, layout.directoryOffset, e, static_cast<std::size_t>(index));
        layout.centralHeaders.push_back(pos);
        pos += e.length;
    }
    if (pos != directory.size()) refuse(archive, "the central directory holds more than the end record says");
}

}  // namespace

ZipLayout readZipLayout(const InputFile& archive, const LocatedEnd& end) {
    checkCommentForm(archive, end.record);
    EndRecordFacts f = readEndRecords(archive, end);
    if (f.disk != 0 || f.directoryDisk != 0 || f.diskEntries != f.entries)
        refuse(archive, "archives on several disks are not supported");
    if (f.directoryOffset > f.recordsStart || f.directorySize > f.recordsStart - f.directoryOffset)
        refuse(archive, "the central directory lies outside the archive");
    // Anything between the directory and the end records would make ZIP tools "correct" offsets.
    if (f.directoryOffset + f.directorySize != f.recordsStart)
        refuse(archive,
               "the central directory does not end where the end record begins "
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

}  // namespace mksfx
