#pragma once
// The configuration record and block as the builder writes them and the program reads them: one reading,
// which the program acts on and the builder's --list shows, and the encoding the builder writes.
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
// TAVRO's own: the program after extraction runs without the question, with or without a keyboard. A bit
// that no other flag uses, so that a block without it behaves exactly as before.
constexpr uint16_t CONFIG_RUN_UNATTENDED = 0x8000;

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
    for (size_t i = 0; i < count; ++i) bytes[i] ^= static_cast<uint8_t>((fileOffset + i - CONFIG_XOR_DISTANCE) & 0xFF);
}

// ---- The record ----

enum class ConfigRecordKind {
    None,     // no signature: the scan goes on
    Current,  // the block follows in the current form
    Earlier,  // the block follows in the earlier form
    Other,    // a record of another revision: the scan stops here and finds no block
};

struct ConfigRecord {
    ConfigRecordKind kind = ConfigRecordKind::None;
    uint32_t blockLength = 0;  // descrambled; for Current and Earlier only
};

// What the record at fileOffset holds. Only the high half of the revision counts.
ConfigRecord readConfigRecord(const uint8_t record[CONFIG_RECORD_SIZE], uint64_t fileOffset);

// The record that introduces a block of blockLength bytes at fileOffset.
void encodeConfigRecord(uint8_t record[CONFIG_RECORD_SIZE], uint64_t fileOffset, bool earlierForm,
                        uint32_t blockLength);

// ---- The block ----

// Bytes within a descrambled block.
struct ConfigBytes {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool present = false;  // an item gave it (a text may be present and empty)
};

// One item as the program reads it: for a text, the text alone, without the earlier form's extra byte and,
// in that form, ending at a NUL inside it.
struct ConfigItem {
    uint16_t tag = 0;
    ConfigBytes content;
};

enum class ConfigStep { Item, End, Damaged };

// Walks the items of a descrambled block in order. Damaged is final: an item running past the block's end,
// a text longer than its field, default options too long or holding a NUL.
class ConfigItemReader {
public:
    ConfigItemReader(const uint8_t* block, uint32_t length, bool earlierForm);
    bool headerWhole() const { return length_ >= CONFIG_BLOCK_HEADER_SIZE; }
    uint16_t formatVersion() const;
    uint16_t flags() const;
    ConfigStep next(ConfigItem* item);

private:
    const uint8_t* block_;
    uint32_t length_;
    uint32_t position_ = CONFIG_BLOCK_HEADER_SIZE;
    bool earlierForm_;
    bool ended_ = false;
};

// The block as the program takes it: its flags as stored, the last text of each tag and the last default
// options.
struct ConfigBlockView {
    uint16_t flags = 0;
    ConfigBytes texts[CONFIG_TEXT_TAGS + 1];  // by tag; slot 0 unused
    ConfigBytes defaultOptions;
    ConfigBytes integrity;  // the integrity item's content (format/integrity_record.h), read by its check
};

// False when the program takes nothing of the block and keeps its defaults: a damaged item, another
// format version, or a text whose item counts a NUL inside it.
bool readConfigBlock(const uint8_t* block, uint32_t length, bool earlierForm, ConfigBlockView* view);

// The header of a block, and of an item whose content is contentSize bytes: a text's item length counts
// its tag too, any other item's counts its content alone.
void encodeConfigBlockHeader(uint8_t header[CONFIG_BLOCK_HEADER_SIZE], uint16_t flags);
void encodeConfigItemHeader(uint8_t header[CONFIG_ITEM_HEADER_SIZE], uint16_t tag, uint32_t contentSize);
