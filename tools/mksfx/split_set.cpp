#include "split_set.h"

#include "archive_prefix.h"
#include "end_records.h"
#include "format/byte_string.h"
#include "format/end_record.h"
#include "input_file.h"
#include "integrity_seal.h"
#include "mksfx_error.h"
#include "output_file.h"
#include "zip_layout.h"

#include "format/split_part_names.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace mksfx {
namespace {

[[noreturn]] void refuse(const InputFile& file, const std::string& why) { throw MksfxError(file.path() + ": " + why); }

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

std::string withNumber(const std::string& base, const char* form, std::uint32_t part) {
    char number[16];
    std::snprintf(number, sizeof number, form, part);
    return base + number;
}

// The parts of the input set: NAME.z01 ... NAME.z99, NAME.z100 ..., then the last part NAME.zip.
class InputSet {
public:
    InputSet(const InputFile& last, std::uint32_t count) : last_(last) {
        if (!endsWithNoCase(last.path(), ".zip")) refuse(last, "the last part of a split set must be named NAME.zip");
        std::string base = last.path().substr(0, last.path().size() - 4);
        for (std::uint32_t part = 1; part < count; ++part)
            earlier_.push_back(std::make_unique<InputFile>(withNumber(base, ".z%02u", part)));
        for (std::uint32_t disk = 0; disk < count; ++disk)
            if (at(disk).size() >= OUTPUT_SIZE_LIMIT) refuse(at(disk), "parts of 4 GiB or more are not supported");
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(earlier_.size()) + 1; }
    const InputFile& at(std::uint32_t disk) const { return disk + 1 == count() ? last_ : *earlier_.at(disk); }
    const InputFile& last() const { return last_; }

private:
    const InputFile& last_;
    std::vector<std::unique_ptr<InputFile>> earlier_;
};

// Where the central directory starts and the end records stand.
struct SplitDirectory {
    std::uint32_t disk = 0;
    std::uint64_t offset = 0;
    std::string bytes;  // the whole directory, gathered from the parts it spans
};

// The directory's bytes, which run from its start across part ends up to the end records.
void gatherDirectory(const InputSet& set, SplitDirectory& directory, std::uint64_t size, std::uint64_t endOffset) {
    const std::uint32_t lastDisk = set.count() - 1;
    std::uint32_t disk = directory.disk;
    std::uint64_t offset = directory.offset;
    for (;;) {
        const InputFile& part = set.at(disk);
        std::uint64_t limit = disk == lastDisk ? endOffset : part.size();
        if (offset > limit) refuse(set.last(), "the central directory lies outside the archive");
        std::uint64_t take = std::min<std::uint64_t>(limit - offset, size - directory.bytes.size());
        directory.bytes += part.readAt(offset, static_cast<std::size_t>(take));
        offset += take;
        if (directory.bytes.size() == size || disk == lastDisk) break;
        ++disk;
        offset = 0;
    }
    if (directory.bytes.size() != size || disk != lastDisk || offset != endOffset)
        refuse(set.last(), "the central directory does not end where the end record begins");
}

// Checks every central header against the local header it names, and moves the offsets of those on the
// first part by what now precedes that part. (Every part stays below 4 GiB, so the 32-bit fields hold them.)
void checkAndShiftHeaders(const InputSet& set, SplitDirectory& directory, std::uint64_t entryCount,
                          std::uint64_t prefixSize) {
    const InputFile& last = set.last();
    std::string_view bytes = directory.bytes;
    std::size_t pos = 0;
    for (std::uint64_t index = 0; index < entryCount; ++index) {
        std::string entry = "entry " + std::to_string(index + 1);
        CentralValues e = readCentralEntry(last.path(), bytes, pos, static_cast<std::size_t>(index));
        std::uint32_t disk = e.diskStart;
        std::uint64_t offset = e.localOffset;
        // zip -s records a header that it moved to the next part at the end of the part before; the stub
        // looks for it where it is.
        bool movedOn = false;
        while (disk + 1 < set.count() && offset == set.at(disk).size()) {
            ++disk;
            offset = 0;
            movedOn = true;
        }
        bool beforeDirectory =
            disk < directory.disk || (disk == directory.disk && offset + LOCAL_HEADER_SIZE <= directory.offset);
        if (disk >= set.count() || !beforeDirectory || offset + LOCAL_HEADER_SIZE > set.at(disk).size())
            refuse(last, "the local header of " + entry + " lies outside the archive");
        std::string local = set.at(disk).readAt(offset, LOCAL_HEADER_SIZE);
        if (readLe32(local, 0) != LOCAL_HEADER_SIGNATURE)
            refuse(last, "no local header where the directory places " + entry);
        if (movedOn || disk == 0)
            writeHeaderPlace(directory.bytes, pos, e, disk, disk == 0 ? offset + prefixSize : offset);
        pos += e.length;
    }
    if (pos != bytes.size()) refuse(last, "the central directory holds more than the end record says");
}

// The central directory gathered from the parts it spans, checked against the local headers, with the offsets
// on the first part moved by the prefix.
SplitDirectory shiftedDirectory(const InputSet& set, const EndRecordFacts& facts, std::uint64_t prefixSize) {
    SplitDirectory directory;
    directory.disk = facts.directoryDisk;
    directory.offset = facts.directoryOffset;
    if (directory.disk >= set.count()) refuse(set.last(), "the central directory lies outside the archive");
    gatherDirectory(set, directory, facts.directorySize, facts.recordsStart);
    if (facts.entries > directory.bytes.size() / CENTRAL_HEADER_SIZE)
        refuse(set.last(), "the central directory holds fewer headers than the end record says");
    checkAndShiftHeaders(set, directory, facts.entries, prefixSize);
    return directory;
}

// The stub reads the directory from the last part only: a directory that starts on an earlier part moves into
// a part of its own, and that earlier part ends where the directory began (a part that held nothing else
// disappears). The number of the output's last part.
std::uint32_t outputLastDisk(const InputSet& set, const SplitDirectory& directory) {
    const bool moved = directory.disk != set.count() - 1;
    return moved && directory.offset > 0 ? directory.disk + 1 : directory.disk;
}

// The parts written: 0 to lastDisk, the first under the output's own name.
struct OutputSet {
    const InputSet& input;
    const SplitDirectory& directory;
    std::uint32_t lastDisk;
    const std::string& output;

    std::string path(std::uint32_t disk) const {
        return disk == 0 ? output : outputPartPath(output, disk + 1, disk == lastDisk);
    }
    // What of input part `disk` goes into output part `disk`: all of a part before the directory's, of that
    // part the bytes before the directory, nothing of a part after it.
    std::uint64_t dataSize(std::uint32_t disk) const {
        return disk < directory.disk ? input.at(disk).size() : disk == directory.disk ? directory.offset : 0;
    }
};

// The records after the directory in the last part, rewritten for the directory's new place.
EndRecords movedEndRecords(const LocatedEnd& end, const EndRecordFacts& facts, const OutputSet& parts,
                           std::uint64_t prefixSize) {
    const InputFile& lastPart = parts.input.last();
    const SplitDirectory& directory = parts.directory;
    const std::uint64_t offset = parts.lastDisk != directory.disk ? 0 : directory.offset;
    EndRecords records;
    records.bytes = lastPart.readAt(facts.recordsStart, static_cast<std::size_t>(lastPart.size() - facts.recordsStart));
    records.hasZip64End = facts.zip64EndOffset.has_value();
    records.endRecord = static_cast<std::size_t>(end.offset - facts.recordsStart);
    placeDirectoryAsRecorded(records, {parts.lastDisk, facts.entries, directory.bytes.size(),
                                       offset + (parts.lastDisk == 0 ? prefixSize : 0)});
    return records;
}

// Every part's size and name, checked before anything is written. `tailSize`: the directory and the records
// that end the last part.
void checkOutputParts(const OutputSet& parts, std::uint64_t prefixSize, std::uint64_t tailSize) {
    for (std::uint32_t disk = 0; disk <= parts.lastDisk; ++disk) {
        std::uint64_t size =
            parts.dataSize(disk) + (disk == 0 ? prefixSize : 0) + (disk == parts.lastDisk ? tailSize : 0);
        if (size >= OUTPUT_SIZE_LIMIT)
            throw MksfxError(parts.output + ": part " + std::to_string(disk + 1) + " would be 4 GiB or larger");
    }
    if (outputPartPath(parts.output, parts.lastDisk + 1, true) == parts.output)
        throw MksfxError(parts.output + ": the last part would have the program's own name; name the output otherwise");
    // The parts are renamed over their names: one that names an input would destroy it.
    for (std::uint32_t disk = 0; disk <= parts.lastDisk; ++disk) {
        std::string path = parts.path(disk);
        for (std::uint32_t input = 0; input < parts.input.count(); ++input)
            if (parts.input.at(input).isSameFileAs(path))
                refuse(parts.input.at(input), "the output part " + path + " would replace it");
    }
}

void writeOutputParts(const OutputSet& parts, const ArchivePrefix& prefix, const Sealing& sealing,
                      const EndRecords& records) {
    writeParts(
        parts.lastDisk, [&](std::uint32_t disk) { return parts.path(disk); },
        [&](OutputFile& part, std::uint32_t disk) {
            if (disk == 0) prefix.writeTo(part);
            part.copyFrom(parts.input.at(disk), 0, parts.dataSize(disk));
            if (disk == parts.lastDisk) {
                part.write(parts.directory.bytes);
                part.write(records.bytes);
            }
        },
        sealing, prefix);
}

}  // namespace

void writeParts(std::uint32_t lastDisk, const std::function<std::string(std::uint32_t)>& pathOf,
                const std::function<void(OutputFile&, std::uint32_t)>& fill, const Sealing& sealing,
                const ArchivePrefix& prefix) {
    constexpr unsigned DATA_PART_PERMISSIONS = 0644;
    std::vector<std::unique_ptr<OutputFile>> written;
    for (std::uint32_t disk = 0; disk <= lastDisk; ++disk) {
        written.push_back(std::make_unique<OutputFile>(pathOf(disk)));
        fill(*written.back(), disk);
        // The first and the last part are written again by the seal; the others are done.
        if (disk != 0 && disk != lastDisk) written.back()->finish(DATA_PART_PERMISSIONS);
    }
    std::vector<OutputFile*> parts;
    for (const std::unique_ptr<OutputFile>& part : written) parts.push_back(part.get());
    sealing.seal(prefix, parts);
    written.front()->finish(OutputFile::PROGRAM_PERMISSIONS);
    written.back()->finish(DATA_PART_PERMISSIONS);
    for (const std::unique_ptr<OutputFile>& part : written) part->commit();
}

void writeHeaderPlace(std::string& bytes, std::size_t pos, const CentralValues& e, std::uint32_t disk,
                      std::uint64_t offset) {
    if (e.diskStartAt)
        writeLe32(bytes, pos + *e.diskStartAt, disk);
    else
        writeLe16(bytes, pos + CEN_DISK_START, static_cast<std::uint16_t>(disk));
    if (e.localOffsetAt)
        writeLe64(bytes, pos + *e.localOffsetAt, offset);
    else
        writeLe32(bytes, pos + CEN_LOCAL_OFFSET, static_cast<std::uint32_t>(offset));
}

bool isSplitSet(const LocatedEnd& end) {
    return EndRecordView{reinterpret_cast<const std::uint8_t*>(end.record.data())}.diskNumber() != 0;
}

std::string outputPartPath(const std::string& output, std::uint32_t part, bool last) {
    const PartExtension number = numberedPartExtension(part);
    std::string name(splitSetStem(output));
    name += last ? LAST_PART_EXTENSION : number.view();
    return name;
}

void writeSplitSelfExtractor(const InputFile& lastPart, const LocatedEnd& end, const ArchivePrefix& prefix,
                             const Sealing& sealing, const std::string& output) {
    checkCommentForm(lastPart, end.record);
    const EndRecordFacts facts = readEndRecords(lastPart, end);
    if (facts.disk >= MAX_PARTS) refuse(lastPart, "a split set of more than 65,535 parts is not supported");
    InputSet set(lastPart, facts.disk + 1u);
    if (readLe32(set.at(0).readAt(0, 4), 0) != SPLIT_MARKER_SIGNATURE)
        refuse(set.at(0), "the first part of a split set does not begin with the split marker");
    const SplitDirectory directory = shiftedDirectory(set, facts, prefix.size());
    const OutputSet parts{set, directory, outputLastDisk(set, directory), output};
    EndRecords records = movedEndRecords(end, facts, parts, prefix.size());
    sealing.reserveTail(records, prefix, output);
    checkOutputParts(parts, prefix.size(), directory.bytes.size() + records.bytes.size());
    writeOutputParts(parts, prefix, sealing, records);
}

}  // namespace mksfx
