#pragma once
// The layout of the ZIP records, written once: the stub reads archives through it, the builder checks
// and rewrites them through it, and the tests and fuzz targets write and patch them through it. Only
// numbers stand here, so that every one of them can include it (the stub stays free of dependencies).
//
// All fields are little-endian. Offsets count from the record's first byte, its signature.
#include <cstddef>
#include <cstdint>

#include "format/unix_mode.h"

namespace zip_format {

// Every signature is "PK" followed by two bytes that say which record it starts. The whole value is
// never a constant here: the stub assembles it at run time (see zip_records.h), so that a stub with
// nothing appended holds no record signature.
constexpr uint16_t SIGNATURE_PK = 0x4B50;
constexpr uint16_t LOCAL_HEADER_KIND = 0x0403;
constexpr uint16_t CENTRAL_HEADER_KIND = 0x0201;
constexpr uint16_t END_RECORD_KIND = 0x0605;
constexpr uint16_t ZIP64_LOCATOR_KIND = 0x0706;
constexpr uint16_t ZIP64_END_RECORD_KIND = 0x0606;
constexpr uint16_t SPANNING_MARKER_KIND = 0x0807;  // first bytes of the first volume of a spanned set
constexpr uint32_t zipSignature(uint16_t kind) { return static_cast<uint32_t>(kind) << 16 | SIGNATURE_PK; }
constexpr size_t SIGNATURE_SIZE = 4;

// Local header: 30 fixed bytes, then the name and the extra field, then the entry's data.
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t LOC_VERSION_NEEDED = 4, LOC_FLAGS = 6, LOC_METHOD = 8, LOC_TIME = 10, LOC_DATE = 12, LOC_CRC = 14,
                 LOC_COMPRESSED = 18, LOC_UNCOMPRESSED = 22, LOC_NAME_LENGTH = 26, LOC_EXTRA_LENGTH = 28,
                 LOC_NAME = LOCAL_HEADER_SIZE;

// Central header: 46 fixed bytes, then the name, the extra field and the entry's comment.
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t CEN_MADE_BY = 4, CEN_HOST_SYSTEM = 5, CEN_VERSION_NEEDED = 6, CEN_FLAGS = 8, CEN_METHOD = 10,
                 CEN_TIME = 12, CEN_DATE = 14, CEN_CRC = 16, CEN_COMPRESSED = 20, CEN_UNCOMPRESSED = 24,
                 CEN_NAME_LENGTH = 28, CEN_EXTRA_LENGTH = 30, CEN_COMMENT_LENGTH = 32, CEN_DISK_START = 34,
                 CEN_INTERNAL = 36, CEN_EXTERNAL = 38, CEN_LOCAL_OFFSET = 42, CEN_NAME = CENTRAL_HEADER_SIZE;

// End of central directory record: 22 fixed bytes, then the archive comment.
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t END_DISK = 4, END_DIR_DISK = 6, END_DISK_ENTRIES = 8, END_ENTRIES = 10, END_DIR_SIZE = 12,
                 END_DIR_OFFSET = 16, END_COMMENT_LENGTH = 20, END_COMMENT = END_RECORD_SIZE;
constexpr size_t MAX_COMMENT_LENGTH = 0xFFFF;

// Zip64: a locator of 20 bytes stands right before the end record, and an extra-field block of this
// tag carries the 64-bit sizes and offsets. A 16- or 32-bit field holding all ones says "the real
// value is in the Zip64 records".
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr uint16_t ZIP64_EXTRA_TAG = 0x0001;
constexpr uint16_t ZIP64_MARK_16 = 0xFFFF;
constexpr uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;

// Zip64 end locator: where the Zip64 end record stands (its disk, and its offset in that disk).
constexpr size_t Z64LOC_DISK = 4, Z64LOC_OFFSET = 8, Z64LOC_TOTAL_DISKS = 16;

// Zip64 end record: 56 fixed bytes (the field at 4 counts the bytes after itself), then an extensible
// data area that is not read.
constexpr size_t ZIP64_END_RECORD_SIZE = 56;
constexpr size_t Z64END_LENGTH_COUNTED_FROM = 12;
constexpr size_t Z64END_RECORD_LENGTH = 4, Z64END_MADE_BY = 12, Z64END_VERSION_NEEDED = 14, Z64END_DISK = 16,
                 Z64END_DIR_DISK = 20, Z64END_DISK_ENTRIES = 24, Z64END_ENTRIES = 32, Z64END_DIR_SIZE = 40,
                 Z64END_DIR_OFFSET = 48;

// The Zip64 extra block holds, in this order and each only when its header field holds the mark: the
// uncompressed size, the compressed size, the local header offset (8 bytes each) and the disk number
// start (4 bytes).
constexpr size_t ZIP64_EXTRA_SIZE_FIELD = 8, ZIP64_EXTRA_DISK_FIELD = 4;
// The format version that brought the Zip64 records: what an entry or record that uses them needs.
constexpr uint16_t ZIP64_VERSION = 45;

// An extra field is a run of blocks: a 2-byte tag, a 2-byte length, then that many bytes of data.
constexpr size_t EXTRA_BLOCK_TAG = 0, EXTRA_BLOCK_LENGTH = 2, EXTRA_BLOCK_HEADER_SIZE = 4;

// General-purpose flags. (The host system and the Unix mode stand in unix_mode.h.)
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;

// Internal attributes: the entry is text; only the low byte of the external attributes holds attributes.
constexpr uint16_t INTERNAL_TEXT = 0x0001, INTERNAL_LOW_BYTE_ATTRIBUTES = 0x0004;
// External attributes: the DOS attributes in the low byte; a Unix-made entry's mode in the high half.
constexpr uint32_t DOS_ATTRIBUTES = 0xFF;

// Compression methods.
constexpr uint16_t METHOD_STORED = 0, METHOD_DEFLATE = 8, METHOD_DEFLATE64 = 9;

// A traditionally encrypted entry's data starts with this many bytes of encryption header.
constexpr uint32_t ENCRYPTION_HEADER_SIZE = 12;

}  // namespace zip_format
