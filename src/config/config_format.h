#pragma once
// The configuration record and block as the builder writes them and the program reads them. The builder
// (tools/mksfx) includes this header too, so everything here stays header-only and needs nothing else.
#include <cstddef>
#include <cstdint>

// The 12-byte record that introduces a block: signature, revision, then the block length (scrambled). It
// stands at a multiple of 12 within the first CONFIG_SCAN_RECORDS * 12 bytes of the program file.
constexpr uint16_t CONFIG_SIGNATURE_LOW = 0x5654;   // "TV"
constexpr uint16_t CONFIG_SIGNATURE_HIGH = 0x0A09;  // TAB LF
constexpr uint32_t CONFIG_REVISION_CURRENT = 0x00150015;
constexpr uint32_t CONFIG_REVISION_EARLIER = 0x00140014;  // its texts of tags 1 to 5 carry one more byte
constexpr size_t CONFIG_RECORD_SIZE = 12;
constexpr uint32_t CONFIG_SCAN_RECORDS = 100000;
// The longest block accepted: 2,180 bytes with the record.
constexpr uint32_t CONFIG_BLOCK_LIMIT = 2180 - CONFIG_RECORD_SIZE;
constexpr uint16_t CONFIG_FORMAT_VERSION = 2;
constexpr size_t CONFIG_BLOCK_HEADER_SIZE = 4;  // format version, flags
constexpr size_t CONFIG_ITEM_HEADER_SIZE = 6;   // item length, tag

// The signature assembled at run time: the program's own bytes must never hold it whole, or the scan
// would stop at the program's constant instead of the builder's record.
inline uint32_t configSignature() {
    volatile uint16_t high = CONFIG_SIGNATURE_HIGH;
    return static_cast<uint32_t>(high) << 16 | CONFIG_SIGNATURE_LOW;
}

// Flag bits the program acts on; the others are carried unread.
constexpr uint16_t CONFIG_ERROR_LOG = 0x0020;
constexpr uint16_t CONFIG_RUN_PROGRAM = 0x0040;
constexpr uint16_t CONFIG_TEXT3_FLAG = 0x0100;
constexpr uint16_t CONFIG_TEXT4_FLAG = 0x0400;

// Text tags 1 to 6; tag 2 is the program run after extraction. The longest text of each tag, in bytes.
constexpr uint16_t CONFIG_TEXT_TAGS = 6;
constexpr uint16_t CONFIG_PROGRAM_TAG = 2;
constexpr size_t CONFIG_TEXT_LIMITS[CONFIG_TEXT_TAGS + 1] = {0, 260, 260, 1040, 260, 260, 38};
constexpr size_t CONFIG_LONGEST_TEXT = 1040;

// Option words chosen by the builder, read before the command line and taken as if they stood first on it.
// To a reader that does not know the tag it is a skipped item: its length counts the option bytes alone.
// No other block uses this tag.
constexpr uint16_t CONFIG_DEFAULT_OPTIONS_TAG = 0x4F54;  // "TO"
constexpr size_t CONFIG_DEFAULT_OPTIONS_LIMIT = 260;

constexpr bool isConfigTextTag(uint32_t tag) { return tag >= 1 && tag <= CONFIG_TEXT_TAGS; }
// In the earlier form the texts of tags 1 to 5 are followed by one byte that is not part of the text.
constexpr bool hasTrailingByte(uint32_t tag, bool earlierForm) { return earlierForm && tag >= 1 && tag <= 5; }

// Every byte of the length field and of the block is stored XORed with the low eight bits of its own file
// offset less this distance. It only keeps the texts from being read off the file at a glance; it is no
// protection, and it must never change, or blocks already written could no longer be read.
constexpr uint32_t CONFIG_XOR_DISTANCE = 0x2B;

// Scrambles or descrambles (the same XOR) count bytes whose first one stands at fileOffset.
inline void descrambleConfig(uint8_t* bytes, size_t count, uint64_t fileOffset) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= static_cast<uint8_t>((fileOffset + i - CONFIG_XOR_DISTANCE) & 0xFF);
}
