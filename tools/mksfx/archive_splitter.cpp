#include "archive_splitter.h"

#include "archive_prefix.h"
#include "format/byte_string.h"
#include "input_file.h"
#include "integrity_seal.h"
#include "mksfx_error.h"
#include "number_text.h"
#include "output_file.h"
#include "split_set.h"
#include "zip_layout.h"

#include "format/split_part_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace mksfx {
namespace {

constexpr std::size_t SPLIT_MARKER_SIZE = 4;

// A size as a --split value that holds it: whole KiB, rounded up.
std::string asPartSize(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + "k"; }

// Refusals name the output: the archive may be the builder's own, packed from a folder.
[[noreturn]] void refuseSize(const std::string& output, const PartSize& size, const std::string& why,
                             std::uint64_t needed) {
    throw MksfxError(output + ": --split " + size.shown + " (" + withCommas(size.bytes) +
                     " bytes) is too small: " + why + "; it needs at least " + asPartSize(needed));
}

// A local header, which goes whole into one part, and where it went.
struct LocalHeaderPlace {
    std::uint64_t start = 0, length = 0;  // in the archive
    std::uint32_t disk = 0;
    std::uint64_t offset = 0;  // in its part
};

// The local headers the directory names, once each, in the archive's order.
std::vector<LocalHeaderPlace> localHeaders(const InputFile& archive, const ZipLayout& layout) {
    std::vector<std::uint64_t> starts;
    starts.reserve(layout.centralHeaders.size());
    for (std::size_t index = 0; index < layout.centralHeaders.size(); ++index)
        starts.push_back(
            readCentralEntry(archive.path(), layout.directory, layout.centralHeaders[index], index).localOffset);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<LocalHeaderPlace> headers;
    headers.reserve(starts.size());
    for (std::uint64_t start : starts) {
        const std::string fixed = archive.readAt(start, LOCAL_HEADER_SIZE);
        headers.push_back({start, LOCAL_HEADER_SIZE + std::uint64_t{readLe16(fixed, LOC_NAME_LENGTH)} +
                                      readLe16(fixed, LOC_EXTRA_LENGTH)});
    }
    return headers;
}

// Where the archive's bytes go: part after part, each filled up to the size, the prefix and the marker
// first in part 1.
class PartPlan {
public:
    PartPlan(const std::string& output, const PartSize& size, std::uint64_t firstPartUsed)
        : output_(output), size_(size), used_(firstPartUsed), starts_{0} {}

    // The next bytes of the archive, which may run on into later parts.
    void fill(std::uint64_t length) {
        while (length > 0) {
            if (used_ == size_.bytes) nextPart();
            const std::uint64_t take = std::min(length, size_.bytes - used_);
            used_ += take;
            position_ += take;
            length -= take;
        }
    }
    // Bytes that go whole into one part: the next part when this one has no room for them.
    void keepWhole(std::uint64_t length) {
        if (size_.bytes - used_ < length) nextPart();
    }
    void nextPart() {
        if (starts_.size() == MAX_PARTS)
            throw MksfxError(output_ + ": --split " + size_.shown +
                             " would make more than 65,535 parts; give a larger size");
        starts_.push_back(position_);
        used_ = 0;
    }
    std::uint32_t lastDisk() const { return static_cast<std::uint32_t>(starts_.size() - 1); }
    std::uint64_t used() const { return used_; }
    // Where part `disk` begins in the archive.
    std::uint64_t start(std::uint32_t disk) const { return starts_[disk]; }

private:
    const std::string& output_;
    const PartSize& size_;
    std::uint64_t used_;
    std::uint64_t position_ = 0;         // in the archive
    std::vector<std::uint64_t> starts_;  // where each part begins in the archive
};

std::string partPath(const std::string& output, std::uint32_t disk, std::uint32_t lastDisk) {
    return disk == 0 ? output : outputPartPath(output, disk + 1, disk == lastDisk);
}

}  // namespace

bool fitsOnePart(const ZipLayout& layout, const ArchivePrefix& prefix, const Sealing& sealing, const PartSize& size) {
    const std::uint64_t archive =
        layout.directoryOffset + layout.directory.size() + layout.endRecords.bytes.size() + sealing.tailSize(prefix);
    return prefix.size() + archive <= size.bytes;
}

void writeSplitArchive(const InputFile& archive, ZipLayout& layout, const ArchivePrefix& prefix, const Sealing& sealing,
                       const PartSize& size, const std::string& output) {
    std::vector<LocalHeaderPlace> headers = localHeaders(archive, layout);
    const std::uint64_t firstPartUsed = prefix.size() + SPLIT_MARKER_SIZE;
    const std::uint64_t firstNeeds = firstPartUsed + (headers.empty() ? 0 : headers[0].start + headers[0].length);
    if (firstNeeds > size.bytes)
        refuseSize(output, size,
                   "part 1 holds the program with its configuration block (" + withCommas(prefix.size()) +
                       " bytes), the split marker and the archive's first local header",
                   firstNeeds);
    for (const LocalHeaderPlace& header : headers)
        if (header.length > size.bytes)
            refuseSize(output, size, "a local header goes whole into one part", header.length);
    // The end records are written for a last part that is not the first; their size does not depend on it.
    EndRecords records = layout.endRecords;
    placeDirectory(records, {1, layout.centralHeaders.size(), layout.directory.size(), 0}, ZIP64_VERSION);
    sealing.reserveTail(records, prefix, output);
    const std::uint64_t tail = layout.directory.size() + records.bytes.size();
    if (tail > size.bytes)
        refuseSize(output, size,
                   "the central directory and the end records (" + withCommas(tail) +
                       " bytes) go whole into the last part, which the program reads them from",
                   tail);

    PartPlan plan(output, size, firstPartUsed);
    std::uint64_t position = 0;
    for (LocalHeaderPlace& header : headers) {
        // Where one local header would cut another, no part boundary keeps both whole.
        if (header.start < position)
            throw MksfxError(archive.path() + ": two local headers overlap at offset " + std::to_string(header.start));
        plan.fill(header.start - position);
        plan.keepWhole(header.length);
        header.disk = plan.lastDisk();
        header.offset = plan.used();
        plan.fill(header.length);
        position = header.start + header.length;
    }
    plan.fill(layout.directoryOffset - position);
    plan.keepWhole(tail);
    // A set of one part would be no split set: the stub would look for the end record in part 1.
    if (plan.lastDisk() == 0) plan.nextPart();
    const std::uint32_t lastDisk = plan.lastDisk();
    const std::uint64_t directoryOffset = plan.used();

    for (std::size_t index = 0; index < layout.centralHeaders.size(); ++index) {
        const std::size_t pos = layout.centralHeaders[index];
        const CentralValues e = readCentralEntry(archive.path(), layout.directory, pos, index);
        const auto header =
            std::lower_bound(headers.begin(), headers.end(), e.localOffset,
                             [](const LocalHeaderPlace& place, std::uint64_t start) { return place.start < start; });
        writeHeaderPlace(layout.directory, pos, e, header->disk, header->offset);
    }
    placeDirectoryAsRecorded(records,
                             {lastDisk, layout.centralHeaders.size(), layout.directory.size(), directoryOffset});

    // The parts are renamed over their names: one that names the archive would destroy it.
    if (partPath(output, lastDisk, lastDisk) == output)
        throw MksfxError(output + ": the last part would have the program's own name; name the output otherwise");
    for (std::uint32_t disk = 0; disk <= lastDisk; ++disk) {
        const std::string path = partPath(output, disk, lastDisk);
        if (archive.isSameFileAs(path))
            throw MksfxError(archive.path() + ": the output part " + path + " would replace it");
        // Its rename would fail only after the parts before it were in place.
        struct stat facts;
        if (::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode))
            throw MksfxError(path + ": a directory has the name of an output part");
    }

    std::string marker(SPLIT_MARKER_SIZE, '\0');
    writeLe32(marker, 0, SPLIT_MARKER_SIGNATURE);
    writeParts(
        lastDisk, [&](std::uint32_t disk) { return partPath(output, disk, lastDisk); },
        [&](OutputFile& part, std::uint32_t disk) {
            if (disk == 0) {
                prefix.writeTo(part);
                part.write(marker);
            }
            const std::uint64_t end = disk == lastDisk ? layout.directoryOffset : plan.start(disk + 1);
            part.copyFrom(archive, plan.start(disk), end - plan.start(disk));
            if (disk == lastDisk) {
                part.write(layout.directory);
                part.write(records.bytes);
            }
        },
        sealing, prefix);
}

}  // namespace mksfx
