/*
 * Holds the bytes that follow the central directory in one string. blankEndRecords gives a bare
 * end record, and placeDirectory inserts a Zip64 end record and locator in front of it when the
 * values need them. placeDirectoryAsRecorded fills the fields of whichever records stand.
 * endRecord tracks where the end record starts, so it moves forward when the Zip64 records are
 * inserted before it.
 */
#include "end_records.h"

#include "format/byte_string.h"
#include "zip_layout.h"

namespace mksfx {

bool needsZip64End(const DirectoryPlace& place) {
    // The entry count is held against the 16-bit limit, and the size and offset against the 32-bit
    // one; the disk number is not checked.
    return place.entries >= ZIP64_FROM_16 || place.size >= ZIP64_FROM_32 || place.offset >= ZIP64_FROM_32;
}

EndRecords blankEndRecords() {
    EndRecords records;
    records.bytes.assign(END_RECORD_SIZE, '\0');
    writeLe32(records.bytes, 0, END_RECORD_SIGNATURE);
    return records;
}

namespace {

// A Zip64 end record and its locator in front of the end record; their values are written with the others.
void addZip64End(EndRecords& records, std::uint16_t madeBy) {
    std::string added(ZIP64_END_RECORD_SIZE + ZIP64_LOCATOR_SIZE, '\0');
    writeLe32(added, 0, ZIP64_END_RECORD_SIGNATURE);
    // The stored length counts only the bytes after Z64END_LENGTH_COUNTED_FROM, not the whole
    // record.
    writeLe64(added, Z64END_RECORD_LENGTH, ZIP64_END_RECORD_SIZE - Z64END_LENGTH_COUNTED_FROM);
    writeLe16(added, Z64END_MADE_BY, madeBy);
    writeLe16(added, Z64END_VERSION_NEEDED, ZIP64_VERSION);
    writeLe32(added, ZIP64_END_RECORD_SIZE, ZIP64_LOCATOR_SIGNATURE);
    // The disk total starts at 1, which makes the check in placeDirectoryAsRecorded rewrite it.
    writeLe32(added, ZIP64_END_RECORD_SIZE + Z64LOC_TOTAL_DISKS, 1);
    records.bytes.insert(0, added);
    records.hasZip64End = true;
    records.endRecord += added.size();
}

}  // namespace

void placeDirectoryAsRecorded(EndRecords& records, const DirectoryPlace& place) {
    std::string& bytes = records.bytes;
    const bool zip64 = records.hasZip64End;
    const std::size_t end = records.endRecord;
    auto put16 = [&](std::size_t field, std::uint64_t value) {
        // A value too wide writes the mark, so 70000 entries leave 0xFFFF here and the real count
        // in the Zip64 record; a field already marked stays marked while a Zip64 record stands.
        if (zip64 && readLe16(bytes, end + field) == ZIP64_MARK_16) return;
        writeLe16(bytes, end + field, value < ZIP64_FROM_16 ? static_cast<std::uint16_t>(value) : ZIP64_MARK_16);
    };
    auto put32 = [&](std::size_t field, std::uint64_t value) {
        if (zip64 && readLe32(bytes, end + field) == ZIP64_MARK_32) return;
        writeLe32(bytes, end + field, value < ZIP64_FROM_32 ? static_cast<std::uint32_t>(value) : ZIP64_MARK_32);
    };
    put16(END_DISK, place.disk);
    put16(END_DIR_DISK, place.disk);
    put16(END_DISK_ENTRIES, place.entries);
    put16(END_ENTRIES, place.entries);
    put32(END_DIR_SIZE, place.size);
    put32(END_DIR_OFFSET, place.offset);
    if (!zip64) return;
    const std::size_t locator = end - ZIP64_LOCATOR_SIZE;
    // The Z64END_ offsets count from the start of bytes, because the Zip64 end record stands
    // first.
    writeLe32(bytes, Z64END_DISK, place.disk);
    writeLe32(bytes, Z64END_DIR_DISK, place.disk);
    writeLe64(bytes, Z64END_DISK_ENTRIES, place.entries);
    writeLe64(bytes, Z64END_ENTRIES, place.entries);
    writeLe64(bytes, Z64END_DIR_SIZE, place.size);
    writeLe64(bytes, Z64END_DIR_OFFSET, place.offset);
    writeLe32(bytes, locator + Z64LOC_DISK, place.disk);
    // The Zip64 end record follows the directory directly.
    writeLe64(bytes, locator + Z64LOC_OFFSET, place.offset + place.size);
    // A locator counting 0 disks for disk 0 keeps its 0; otherwise the total becomes disk + 1, so
    // disk 2 gives 3.
    if (place.disk != 0 || readLe32(bytes, locator + Z64LOC_TOTAL_DISKS) != 0)
        writeLe32(bytes, locator + Z64LOC_TOTAL_DISKS, place.disk + 1);
}

void placeDirectory(EndRecords& records, const DirectoryPlace& place, std::uint16_t madeBy) {
    // Checking hasZip64End first keeps a repeated call from inserting the records twice.
    if (!records.hasZip64End && needsZip64End(place)) addZip64End(records, madeBy);
    placeDirectoryAsRecorded(records, place);
}

}  // namespace mksfx
