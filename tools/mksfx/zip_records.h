// The ZIP records the builder reads and rewrites: sizes, signatures and field offsets.
#pragma once

#include <cstdint>

namespace mksfx {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054B50;
constexpr std::uint32_t ZIP64_END_LOCATOR_SIGNATURE = 0x07064B50;

// Extra-field block that carries 64-bit sizes and offsets.
constexpr std::uint16_t ZIP64_EXTRA_TAG = 0x0001;

// EndRecord: 22 fixed bytes, then the archive comment.
constexpr std::uint32_t END_RECORD_SIZE = 22;
constexpr std::uint32_t END_DISK_NUMBER = 4;
constexpr std::uint32_t END_DIRECTORY_DISK = 6;
constexpr std::uint32_t END_DISK_ENTRY_COUNT = 8;
constexpr std::uint32_t END_TOTAL_ENTRY_COUNT = 10;
constexpr std::uint32_t END_DIRECTORY_SIZE = 12;
constexpr std::uint32_t END_DIRECTORY_OFFSET = 16;
constexpr std::uint32_t END_COMMENT_LENGTH = 20;
constexpr std::uint32_t MAX_COMMENT_LENGTH = 0xFFFF;

// Zip64 end locator: 20 bytes, immediately before the end record.
constexpr std::uint32_t ZIP64_END_LOCATOR_SIZE = 20;

// CentralEntry: 46 fixed bytes, then name, extra field and comment.
constexpr std::uint32_t CENTRAL_HEADER_SIZE = 46;
constexpr std::uint32_t CENTRAL_VERSION_MADE_BY = 4;
constexpr std::uint32_t CENTRAL_DOS_DATE_TIME = 12;
constexpr std::uint32_t CENTRAL_CRC32 = 16;
constexpr std::uint32_t CENTRAL_COMPRESSED_SIZE = 20;
constexpr std::uint32_t CENTRAL_UNCOMPRESSED_SIZE = 24;
constexpr std::uint32_t CENTRAL_NAME_LENGTH = 28;
constexpr std::uint32_t CENTRAL_EXTRA_LENGTH = 30;
constexpr std::uint32_t CENTRAL_COMMENT_LENGTH = 32;
constexpr std::uint32_t CENTRAL_DISK_NUMBER_START = 34;
constexpr std::uint32_t CENTRAL_INTERNAL_ATTRIBUTES = 36;
constexpr std::uint32_t CENTRAL_EXTERNAL_ATTRIBUTES = 38;
constexpr std::uint32_t CENTRAL_LOCAL_HEADER_OFFSET = 42;

// LocalHeader: 30 fixed bytes, then name and extra field, then the entry's data.
constexpr std::uint32_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint32_t LOCAL_COMPRESSED_SIZE = 18;
constexpr std::uint32_t LOCAL_UNCOMPRESSED_SIZE = 22;
constexpr std::uint32_t LOCAL_NAME_LENGTH = 26;
constexpr std::uint32_t LOCAL_EXTRA_LENGTH = 28;

// Stored in a 16- or 32-bit field, these say "the real value is in the Zip64 records".
constexpr std::uint16_t ZIP64_MARK_16 = 0xFFFF;
constexpr std::uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;

// Every offset in the records is 32 bits wide: the whole output must stay below this.
constexpr std::uint64_t OUTPUT_SIZE_LIMIT = std::uint64_t{1} << 32;

} // namespace mksfx
