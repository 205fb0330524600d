// The records after the central directory: the Zip64 end record and its locator when there are, the end
// record and the archive comment. The builder writes them for a folder it packs and rewrites them for an
// archive it moves or a split set it turns around; all three go through here.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

struct EndRecords {
    std::string bytes;
    // The Zip64 end record stands first, its locator just before the end record.
    bool hasZip64End = false;
    std::size_t endRecord = 0;  // where the end record starts in bytes
};

// Where the directory stands: the disk that holds it (and the end records), its entry count, size and offset.
struct DirectoryPlace {
    std::uint32_t disk = 0;
    std::uint64_t entries = 0, size = 0, offset = 0;
};

// Whether these values need a Zip64 end record: some of them do not fit the end record's fields.
bool needsZip64End(const DirectoryPlace& place);

// An end record without comment, its values not written yet.
EndRecords blankEndRecords();

// Writes the directory's place into the records, first adding a Zip64 end record (made by `madeBy`) and its
// locator when there are none and the values need them. A value too wide for its end record field leaves
// the Zip64 mark there; a field that holds the mark keeps it while a Zip64 end record stands. A locator that
// counts no disks for a one-disk archive (as some writers leave it) keeps its 0.
void placeDirectory(EndRecords& records, const DirectoryPlace& place, std::uint16_t madeBy);

// Writes the directory's place and leaves out the Zip64 records whatever the values need (a split set
// keeps the records it came with; its parts stay below 4 GiB).
void placeDirectoryAsRecorded(EndRecords& records, const DirectoryPlace& place);

}  // namespace mksfx
