#pragma once
// A central header as stored: named fields over its bytes (46 fixed bytes, then the name, the extra
// field and the entry's comment). The bytes are the caller's; it has made sure the whole header is there.
#include <cstdint>

#include "format/little_endian.h"
#include "format/zip_format.h"

struct CentralValues;

struct CentralHeader {
    const uint8_t* record = nullptr;

    // The length of the central header whose fixed bytes start at `fixed`.
    static uint32_t recordLength(const uint8_t* fixed) {
        using namespace zip_format;
        return static_cast<uint32_t>(CENTRAL_HEADER_SIZE) + readLe16(fixed + CEN_NAME_LENGTH) +
               readLe16(fixed + CEN_EXTRA_LENGTH) + readLe16(fixed + CEN_COMMENT_LENGTH);
    }

    uint32_t signature() const { return readLe32(record); }
    uint16_t versionMadeBy() const { return readLe16(record + zip_format::CEN_MADE_BY); }
    uint8_t hostSystem() const { return record[zip_format::CEN_HOST_SYSTEM]; }
    uint16_t versionNeeded() const { return readLe16(record + zip_format::CEN_VERSION_NEEDED); }
    uint16_t flags() const { return readLe16(record + zip_format::CEN_FLAGS); }
    uint16_t method() const { return readLe16(record + zip_format::CEN_METHOD); }
    uint16_t modTime() const { return readLe16(record + zip_format::CEN_TIME); }
    uint16_t modDate() const { return readLe16(record + zip_format::CEN_DATE); }
    // Time in the low half, date in the high.
    uint32_t dosDateTime() const { return readLe32(record + zip_format::CEN_TIME); }
    uint32_t crc32() const { return readLe32(record + zip_format::CEN_CRC); }
    uint32_t compressedSize() const { return readLe32(record + zip_format::CEN_COMPRESSED); }
    uint32_t uncompressedSize() const { return readLe32(record + zip_format::CEN_UNCOMPRESSED); }
    uint16_t storedNameLength() const { return readLe16(record + zip_format::CEN_NAME_LENGTH); }
    uint16_t extraLength() const { return readLe16(record + zip_format::CEN_EXTRA_LENGTH); }
    uint16_t commentLength() const { return readLe16(record + zip_format::CEN_COMMENT_LENGTH); }
    uint16_t diskNumberStart() const { return readLe16(record + zip_format::CEN_DISK_START); }
    uint16_t internalAttributes() const { return readLe16(record + zip_format::CEN_INTERNAL); }
    uint32_t externalAttributes() const { return readLe32(record + zip_format::CEN_EXTERNAL); }
    uint32_t localHeaderOffset() const { return readLe32(record + zip_format::CEN_LOCAL_OFFSET); }
    const uint8_t* storedName() const { return record + zip_format::CEN_NAME; }
    uint32_t extraOffset() const { return static_cast<uint32_t>(zip_format::CEN_NAME) + storedNameLength(); }
    const uint8_t* extra() const { return record + extraOffset(); }
    const char* comment() const { return reinterpret_cast<const char*>(extra() + extraLength()); }
    uint32_t recordLength() const { return recordLength(record); }

    bool hasZip64Mark() const {
        return uncompressedSize() == zip_format::ZIP64_MARK_32 || compressedSize() == zip_format::ZIP64_MARK_32 ||
               localHeaderOffset() == zip_format::ZIP64_MARK_32 || diskNumberStart() == zip_format::ZIP64_MARK_16;
    }
    // The sizes and place, from the fixed fields or, where they hold the mark, from the Zip64 block (see
    // resolveCentralHeader).
    CentralValues values() const;
    uint64_t uncompressedSize64() const;
    uint64_t compressedSize64() const;
    uint64_t localHeaderOffset64() const;
    uint32_t diskNumberStart64() const;
};
