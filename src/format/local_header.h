#pragma once
// The 30 fixed bytes of a local header, as read in front of an entry's name, extra field and data.
#include <cstdint>

#include "format/little_endian.h"
#include "format/zip_format.h"

struct LocalHeader {
    uint8_t bytes[zip_format::LOCAL_HEADER_SIZE] = {};

    uint32_t signature() const { return readLe32(bytes); }
    uint16_t versionNeeded() const { return readLe16(bytes + zip_format::LOC_VERSION_NEEDED); }
    uint16_t flags() const { return readLe16(bytes + zip_format::LOC_FLAGS); }
    uint16_t method() const { return readLe16(bytes + zip_format::LOC_METHOD); }
    // Time in the low half, date in the high.
    uint32_t dosDateTime() const { return readLe32(bytes + zip_format::LOC_TIME); }
    uint32_t crc32() const { return readLe32(bytes + zip_format::LOC_CRC); }
    uint32_t compressedSize() const { return readLe32(bytes + zip_format::LOC_COMPRESSED); }
    uint32_t uncompressedSize() const { return readLe32(bytes + zip_format::LOC_UNCOMPRESSED); }
    uint16_t nameLength() const { return readLe16(bytes + zip_format::LOC_NAME_LENGTH); }
    uint16_t extraLength() const { return readLe16(bytes + zip_format::LOC_EXTRA_LENGTH); }
};
