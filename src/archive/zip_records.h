#pragma once
// The ZIP records as they are stored: views with named accessors over the stored bytes, whose layout
// zip_format.h gives.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/zip_format.h"
#include "format/message_numbers.h"

// The layout's names are this program's vocabulary for the records.
using namespace zip_format;

// Record signatures. They are assembled at run time so that the program's own bytes never hold
// them whole: a stub with nothing appended must not look like an archive.
inline uint32_t signatureOf(uint16_t kind) {
    volatile uint16_t hidden = kind;
    return zipSignature(hidden);
}
inline uint32_t endRecordSignature() { return signatureOf(END_RECORD_KIND); }
inline uint32_t centralHeaderSignature() { return signatureOf(CENTRAL_HEADER_KIND); }
inline uint32_t localHeaderSignature() { return signatureOf(LOCAL_HEADER_KIND); }
inline uint32_t spanningMarker() { return signatureOf(SPANNING_MARKER_KIND); }
inline uint32_t zip64EndRecordSignature() { return signatureOf(ZIP64_END_RECORD_KIND); }
inline uint32_t zip64LocatorSignature() { return signatureOf(ZIP64_LOCATOR_KIND); }

inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t readLe64(const uint8_t* p) { return readLe32(p) | static_cast<uint64_t>(readLe32(p + 4)) << 32; }

// The data of the first block with this tag in an extra field, and in *blockLength its length as far as
// the extra field holds it; nullptr when there is none.
inline const uint8_t* findExtraBlock(const uint8_t* extra, uint32_t length, uint16_t tag, uint32_t* blockLength) {
    uint32_t p = 0;
    while (p + EXTRA_BLOCK_HEADER_SIZE <= length) {
        const uint32_t size = readLe16(extra + p + EXTRA_BLOCK_LENGTH);
        const uint32_t data = p + static_cast<uint32_t>(EXTRA_BLOCK_HEADER_SIZE);
        if (readLe16(extra + p + EXTRA_BLOCK_TAG) == tag) {
            *blockLength = size < length - data ? size : length - data;
            return extra + data;
        }
        p = data + size;
    }
    return nullptr;
}

// An entry's sizes and place: the header's fields, or the Zip64 block's values for the fields that hold
// the mark.
struct Zip64Values {
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint64_t localOffset = 0;
    uint32_t diskStart = 0;
};

// Puts the Zip64 block's values in place of the marked fields of *values, which hold the header's fields.
// Without a Zip64 block a mark keeps its 32-bit meaning. False when the block is too short for the
// fields its marks ask for.
inline bool resolveZip64(const uint8_t* extra, uint32_t extraLength, Zip64Values* values) {
    const bool marked[] = {values->uncompressed == ZIP64_MARK_32, values->compressed == ZIP64_MARK_32,
                           values->localOffset == ZIP64_MARK_32, values->diskStart == ZIP64_MARK_16};
    if (!marked[0] && !marked[1] && !marked[2] && !marked[3]) return true;
    uint32_t blockLength = 0;
    const uint8_t* block = findExtraBlock(extra, extraLength, ZIP64_EXTRA_TAG, &blockLength);
    if (!block) return true;
    uint64_t* const wide[] = {&values->uncompressed, &values->compressed, &values->localOffset};
    uint32_t p = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (!marked[i]) continue;
        if (blockLength - p < ZIP64_EXTRA_SIZE_FIELD) return false;
        *wide[i] = readLe64(block + p);
        p += ZIP64_EXTRA_SIZE_FIELD;
    }
    if (marked[3]) {
        if (blockLength - p < ZIP64_EXTRA_DISK_FIELD) return false;
        values->diskStart = readLe32(block + p);
    }
    return true;
}

// The end record and its comment, in one allocation.
struct EndRecord {
    std::unique_ptr<uint8_t[]> bytes;  // the fixed bytes, then the comment
    uint64_t offset = 0;               // where it stands in its volume
    // The Zip64 end record's values, taken when a field below holds the mark and a Zip64 locator stands
    // before this record.
    bool zip64 = false;
    uint64_t zip64Entries = 0;
    uint64_t zip64DirectorySize = 0;
    uint64_t zip64DirectoryOffset = 0;
    uint32_t zip64Disk = 0;
    uint32_t zip64DirectoryDisk = 0;

    bool hasZip64Mark() const {
        return diskNumber() == ZIP64_MARK_16 || directoryDisk() == ZIP64_MARK_16 ||
               diskEntryCount() == ZIP64_MARK_16 || totalEntryCount() == ZIP64_MARK_16 ||
               directorySize() == ZIP64_MARK_32 || directoryOffset() == ZIP64_MARK_32;
    }
    // The directory's place, from whichever record holds it.
    uint64_t entryTotal() const { return zip64 ? zip64Entries : totalEntryCount(); }
    uint64_t directoryLength() const { return zip64 ? zip64DirectorySize : directorySize(); }
    uint64_t directoryPosition() const { return zip64 ? zip64DirectoryOffset : directoryOffset(); }
    uint32_t thisDisk() const { return zip64 ? zip64Disk : diskNumber(); }
    uint32_t directoryStartDisk() const { return zip64 ? zip64DirectoryDisk : directoryDisk(); }

    uint32_t signature() const { return readLe32(&bytes[0]); }
    uint16_t diskNumber() const { return readLe16(&bytes[END_DISK]); }
    uint16_t directoryDisk() const { return readLe16(&bytes[END_DIR_DISK]); }
    uint16_t diskEntryCount() const { return readLe16(&bytes[END_DISK_ENTRIES]); }
    uint16_t totalEntryCount() const { return readLe16(&bytes[END_ENTRIES]); }
    uint32_t directorySize() const { return readLe32(&bytes[END_DIR_SIZE]); }
    uint32_t directoryOffset() const { return readLe32(&bytes[END_DIR_OFFSET]); }
    uint16_t commentLength() const { return readLe16(&bytes[END_COMMENT_LENGTH]); }
    const char* comment() const { return reinterpret_cast<const char*>(&bytes[END_COMMENT]); }
};

// A central header inside a directory chunk, with its name converted for display beside it.
struct CentralEntry {
    const uint8_t* record = nullptr;  // the fixed bytes, name, extra field, comment
    const char* name = nullptr;       // UTF-8, nameLength bytes: the stored bytes, or a decoded copy
    uint32_t nameLength = 0;

    // The length of the central header whose fixed bytes start at `fixed`.
    static uint32_t recordLength(const uint8_t* fixed) {
        return static_cast<uint32_t>(CENTRAL_HEADER_SIZE) + readLe16(fixed + CEN_NAME_LENGTH) +
               readLe16(fixed + CEN_EXTRA_LENGTH) + readLe16(fixed + CEN_COMMENT_LENGTH);
    }

    uint16_t versionMadeBy() const { return readLe16(record + CEN_MADE_BY); }
    uint8_t hostSystem() const { return record[CEN_HOST_SYSTEM]; }
    uint16_t versionNeeded() const { return readLe16(record + CEN_VERSION_NEEDED); }
    uint16_t flags() const { return readLe16(record + CEN_FLAGS); }
    uint16_t method() const { return readLe16(record + CEN_METHOD); }
    uint16_t modTime() const { return readLe16(record + CEN_TIME); }
    uint16_t modDate() const { return readLe16(record + CEN_DATE); }
    uint32_t dosDateTime() const { return readLe32(record + CEN_TIME); }  // time in the low half, date in the high
    uint32_t crc32() const { return readLe32(record + CEN_CRC); }
    uint32_t compressedSize() const { return readLe32(record + CEN_COMPRESSED); }
    uint32_t uncompressedSize() const { return readLe32(record + CEN_UNCOMPRESSED); }
    uint16_t storedNameLength() const { return readLe16(record + CEN_NAME_LENGTH); }
    uint16_t extraLength() const { return readLe16(record + CEN_EXTRA_LENGTH); }
    uint16_t commentLength() const { return readLe16(record + CEN_COMMENT_LENGTH); }
    uint16_t diskNumberStart() const { return readLe16(record + CEN_DISK_START); }
    uint16_t internalAttributes() const { return readLe16(record + CEN_INTERNAL); }
    uint32_t externalAttributes() const { return readLe32(record + CEN_EXTERNAL); }
    uint32_t localHeaderOffset() const { return readLe32(record + CEN_LOCAL_OFFSET); }
    const uint8_t* storedName() const { return record + CEN_NAME; }
    const uint8_t* extra() const { return storedName() + storedNameLength(); }
    const char* comment() const { return reinterpret_cast<const char*>(extra() + extraLength()); }
    uint32_t recordLength() const { return recordLength(record); }

    // The sizes and place with the Zip64 block's values for the fields that hold the mark; false when the
    // block is too short for them (the directory's load refuses such an entry).
    bool readZip64Values(Zip64Values* values) const {
        values->uncompressed = uncompressedSize();
        values->compressed = compressedSize();
        values->localOffset = localHeaderOffset();
        values->diskStart = diskNumberStart();
        return resolveZip64(extra(), extraLength(), values);
    }
    Zip64Values zip64Values() const {
        Zip64Values values;
        readZip64Values(&values);
        return values;
    }
    bool hasZip64Mark() const {
        return uncompressedSize() == ZIP64_MARK_32 || compressedSize() == ZIP64_MARK_32 ||
               localHeaderOffset() == ZIP64_MARK_32 || diskNumberStart() == ZIP64_MARK_16;
    }
    uint64_t uncompressedSize64() const {
        return uncompressedSize() == ZIP64_MARK_32 ? zip64Values().uncompressed : uncompressedSize();
    }
    uint64_t compressedSize64() const {
        return compressedSize() == ZIP64_MARK_32 ? zip64Values().compressed : compressedSize();
    }
    uint64_t localHeaderOffset64() const {
        return localHeaderOffset() == ZIP64_MARK_32 ? zip64Values().localOffset : localHeaderOffset();
    }
    uint32_t diskNumberStart64() const {
        return diskNumberStart() == ZIP64_MARK_16 ? zip64Values().diskStart : diskNumberStart();
    }
};

// The fixed part of a local header.
struct LocalHeader {
    uint8_t bytes[LOCAL_HEADER_SIZE] = {};

    uint32_t signature() const { return readLe32(bytes); }
    uint16_t flags() const { return readLe16(bytes + LOC_FLAGS); }
    uint32_t crc32() const { return readLe32(bytes + LOC_CRC); }
    uint16_t nameLength() const { return readLe16(bytes + LOC_NAME_LENGTH); }
    uint16_t extraLength() const { return readLe16(bytes + LOC_EXTRA_LENGTH); }
};
