#pragma once
// The end of central directory record as stored: named fields over its 22 fixed bytes and the archive
// comment after them. The bytes are the caller's; it has made sure the fixed bytes are there.
#include <cstdint>

#include "format/little_endian.h"
#include "format/zip_format.h"

// Where the directory stands and how many entries it holds, as the end record or the Zip64 end record
// gives them.
struct DirectoryValues {
    uint32_t disk = 0, directoryDisk = 0;
    uint64_t diskEntries = 0, entries = 0, directorySize = 0, directoryOffset = 0;
};

struct EndRecordView {
    const uint8_t* record = nullptr;

    uint32_t signature() const { return readLe32(record); }
    uint16_t diskNumber() const { return readLe16(record + zip_format::END_DISK); }
    uint16_t directoryDisk() const { return readLe16(record + zip_format::END_DIR_DISK); }
    uint16_t diskEntryCount() const { return readLe16(record + zip_format::END_DISK_ENTRIES); }
    uint16_t totalEntryCount() const { return readLe16(record + zip_format::END_ENTRIES); }
    uint32_t directorySize() const { return readLe32(record + zip_format::END_DIR_SIZE); }
    uint32_t directoryOffset() const { return readLe32(record + zip_format::END_DIR_OFFSET); }
    uint16_t commentLength() const { return readLe16(record + zip_format::END_COMMENT_LENGTH); }
    const char* comment() const { return reinterpret_cast<const char*>(record + zip_format::END_COMMENT); }

    DirectoryValues values() const {
        return {diskNumber(), directoryDisk(), diskEntryCount(), totalEntryCount(), directorySize(), directoryOffset()};
    }

    // Whether a field says that its value is in the Zip64 end record.
    bool hasZip64Mark() const {
        using namespace zip_format;
        return diskNumber() == ZIP64_MARK_16 || directoryDisk() == ZIP64_MARK_16 || diskEntryCount() == ZIP64_MARK_16 ||
               totalEntryCount() == ZIP64_MARK_16 || directorySize() == ZIP64_MARK_32 ||
               directoryOffset() == ZIP64_MARK_32;
    }
};
