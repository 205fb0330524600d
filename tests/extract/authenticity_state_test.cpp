// The authenticity sum entry by entry, and the record's values that the stub and the builder share: the
// arithmetic here is written out again by hand, so that a slip in the shared code cannot hide itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "extract/authenticity.h"
#include "extract/authenticity_format.h"
#include "extract/crc32.h"

namespace {

// One central header in memory: the fixed fields the check reads, then an extra field.
struct Entry {
    // The high byte is the host system (0 DOS, 3 Unix, 10 NTFS, 19 macOS in the zip format) and
    // the low byte is the version; the cases below choose the system this way.
    uint16_t versionMadeBy = 0x0014;  // DOS, 2.0
    uint16_t internal = 0;
    uint32_t crc = 0, dateTime = 0, external = 0, size = 0;
    std::string extra = {};
};

// Builds the bytes of one central header with name length 0, so the extra field starts right at
// CENTRAL_HEADER_SIZE; fields the check does not read, the signature among them, stay zero.
// entry_.record points into bytes_, so the object must outlive every use of entry(), and a copy
// would still point at the first object's buffer.
class EntryRecord {
public:
    explicit EntryRecord(const Entry& e) : bytes_(CENTRAL_HEADER_SIZE + e.extra.size()) {
        put(4, e.versionMadeBy, 2);
        put(12, e.dateTime, 4);
        put(16, e.crc, 4);
        put(24, e.size, 4);
        put(30, static_cast<uint32_t>(e.extra.size()), 2);
        put(36, e.internal, 2);
        put(38, e.external, 4);
        for (size_t i = 0; i < e.extra.size(); ++i) bytes_[CENTRAL_HEADER_SIZE + i] = static_cast<uint8_t>(e.extra[i]);
        entry_.record = bytes_.data();
    }
    const CentralEntry& entry() const { return entry_; }

private:
    // Writes little-endian, width bytes from the low end: put(16, 0x89ABCDEF, 4) writes EF CD AB
    // 89.
    void put(size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
    CentralEntry entry_;
};

// Builds an extra-field block as the zip format lays it out: tag and size, each two bytes
// little-endian, then the data. The size is taken as given, so a case can claim more bytes than it
// supplies.
std::string block(uint16_t tag, uint16_t size, const std::string& data) {
    return std::string{static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8), static_cast<char>(size & 0xFF),
                       static_cast<char>(size >> 8)} +
           data;
}

// The entry's turn in the loop: passed over, or extracted with its data.
uint32_t sumAfterTurn(const Entry& e, bool passedOver, const std::string& data = "") {
    EntryRecord record(e);
    AuthenticityState state;
    state.beginArchiveCheck();
    // The second argument says whether the loop skipped the entry; with 1, no data is added and
    // the entry's stored check is kept.
    state.beginEntryCheck(record.entry(), passedOver ? 1 : 0);
    if (!passedOver) {
        // In two pieces, as the sink passes them.
        size_t half = data.size() / 2;
        state.addEntryData(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(half));
        state.addEntryData(reinterpret_cast<const uint8_t*>(data.data()) + half,
                           static_cast<uint32_t>(data.size() - half));
    }
    // endEntryCheck settles the data check before addEntryToSum reads the entry. Each call uses a
    // fresh state, so the sum returned is this one entry's share alone.
    state.endEntryCheck(record.entry());
    state.addEntryToSum(record.entry());
    return state.sum();
}

constexpr uint32_t CRC = 0x89ABCDEF, DATE = 0x52A56B2F;

TEST(AuthenticitySum, EachEntryAddsWhatItsMarkAndSystemSay) {
    // Puts Unix mode 0100755 (a regular file, rwxr-xr-x) in the high half and the DOS attribute
    // 0x20 in the low byte, so each case shows which half gets summed.
    const uint32_t modeAndAttributes = 0100755u << 16 | 0x20;
    struct Case {
        const char* name;
        Entry entry;
        uint32_t expected;
    } cases[] = {
        {"unmarked", {.crc = CRC, .dateTime = DATE}, 0},
        {"DOS, bit 1: CRC and date", {.internal = 2, .crc = CRC, .dateTime = DATE, .external = 0x20}, CRC + DATE},
        {"DOS, bit 2: CRC and attributes", {.internal = 4, .crc = CRC, .dateTime = DATE, .external = 0x20}, CRC + 0x20},
        {"DOS, both bits: as bit 2", {.internal = 6, .crc = CRC, .dateTime = DATE, .external = 0x21}, CRC + 0x21},
        {"the text bit is no mark", {.internal = 1, .crc = CRC, .dateTime = DATE}, 0},
        {"Unix, bit 1",
         {.versionMadeBy = 0x031E, .internal = 2, .crc = CRC, .dateTime = DATE, .external = modeAndAttributes},
         CRC + DATE},
        {"Unix, bit 2 is read as bit 1: the mode is never summed",
         {.versionMadeBy = 0x031E, .internal = 4, .crc = CRC, .dateTime = DATE, .external = modeAndAttributes},
         CRC + DATE},
        {"NTFS-made entries take no part", {.versionMadeBy = 0x0A14, .internal = 2, .crc = CRC, .dateTime = DATE}, 0},
        {"macOS-made entries take no part", {.versionMadeBy = 0x1314, .internal = 6, .crc = CRC, .dateTime = DATE}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sumAfterTurn(c.entry, true), c.expected);
        // Empty data gives byte sum 0 and XOR 0, which match the stored check of every case here,
        // so extracting changes nothing.
        EXPECT_EQ(sumAfterTurn(c.entry, false), c.expected) << "extracted with no data";
    }
}

// The data check of "abc": byte sum 0x126, XOR 0x60.
TEST(AuthenticitySum, TheDataCheckAddsTheDifferenceOfWhatWasDecoded) {
    const std::string data = "abc";
    // The check word packs the XOR into the top byte, the byte sum into bits 8 to 23, and the
    // attribute 0x20 into the low byte.
    const uint32_t check = 0x60u << 24 | 0x126u << 8 | 0x20;
    Entry good{.internal = 4, .crc = CRC, .external = check, .size = 3};
    EXPECT_EQ(sumAfterTurn(good, false, data), CRC + check);
    EXPECT_EQ(sumAfterTurn(good, true), CRC + check) << "passed over: its stored check stands";
    // One byte more ('b' became 'c'): sum 0x127, XOR 0x61; the difference joins the stored value.
    EXPECT_EQ(sumAfterTurn(good, false, "acc"), CRC + (0x61u << 24 | 0x127u << 8 | 0x20));

    Entry wrongCheck = good;
    wrongCheck.external = check + 0x100;
    EXPECT_EQ(sumAfterTurn(wrongCheck, false, data), CRC + check) << "the decoded bytes count, not the stored check";

    Entry unix = good;
    unix.versionMadeBy = 0x0314;
    unix.dateTime = DATE;
    // A Unix entry with mark 4 is read as mark 1, so its CRC and date are summed and the data is
    // never looked at.
    EXPECT_EQ(sumAfterTurn(unix, false, "other bytes"), CRC + DATE) << "Unix entries have no data check";

    // The exemption is version 0.0 and no data at all.
    Entry empty{.versionMadeBy = 0, .internal = 4, .crc = 0, .external = 0x0100'0020, .size = 0};
    // With version 0.0 and size 0, the stored XOR byte 0x01 stands. With version 2.0 (the next
    // case), the decoded empty data gives 0 and leaves only 0x20.
    EXPECT_EQ(sumAfterTurn(empty, false), 0x0100'0020u);
    Entry emptyOfVersion2 = empty;
    emptyOfVersion2.versionMadeBy = 0x0014;
    EXPECT_EQ(sumAfterTurn(emptyOfVersion2, false), 0x20u);
    Entry oneByte = empty;
    oneByte.size = 1;
    // One byte 0x01 gives sum 1 and XOR 1, so the result is 0x01 << 24 | 0x01 << 8 | 0x20; version
    // 0.0 with data is not exempt.
    EXPECT_EQ(sumAfterTurn(oneByte, false, "\x01"), 0x0100'0120u);
}

TEST(AuthenticitySum, ACrcMismatchOfAMarkedEntryAddsItsDifference) {
    for (uint16_t internal : {0, 1, 2, 4}) {
        SCOPED_TRACE(internal);
        EntryRecord record({.versionMadeBy = 0x0A14, .internal = internal, .crc = 0x100});
        AuthenticityState state;
        state.beginArchiveCheck();
        state.noteCrcMismatch(record.entry(), 0x0FF);
        // The found CRC 0x0FF minus the stored 0x100 wraps to 0xFFFFFFFF. Only the internal values
        // 2 and 4 mark an entry, and here the mark counts even for an entry made on NTFS, which
        // adds nothing in sumAfterTurn.
        EXPECT_EQ(state.sum(), (internal & 6) ? 0xFFFFFFFFu : 0u);
    }
}

TEST(AuthenticityRecord, OnlyWholeBlocksOfMarkedEntriesCount) {
    // Tag 0x0007 is the record's block; 0x5455 stands for any other block the walk must step over.
    const std::string record = block(0x0007, 12, std::string(12, 'r'));
    const std::string times = block(0x5455, 5, std::string(5, 't'));
    struct Case {
        const char* name;
        uint16_t internal;
        std::string extra;
        uint32_t records;
    } cases[] = {
        {"none", 2, times, 0},
        {"one", 2, record, 1},
        {"one after another block", 2, times + record, 1},
        {"two in one field", 2, record + record, 2},
        {"cut short by the end of the field", 2, block(0x0007, 40, std::string(12, 'r')), 0},
        {"after a block that runs past the field", 2, block(0x5455, 200, "") + record, 0},
        {"a header with no room for its data", 2, block(0x0007, 1, ""), 0},
        {"three bytes are no block", 2, std::string("\x07\x00\x00", 3), 0},
        {"on an unmarked entry", 0, record, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryRecord entry({.internal = c.internal, .extra = c.extra});
        AuthenticityState state;
        state.beginArchiveCheck();
        state.addEntryToSum(entry.entry());
        EXPECT_EQ(state.recordCount(), c.records);
        // Calling beginArchiveCheck again on the same state must clear the count.
        state.beginArchiveCheck();
        EXPECT_EQ(state.recordCount(), 0u) << "a new archive starts afresh";
    }
}

TEST(AuthenticityFormat, SerialCodes) {
    struct Case {
        uint32_t serial;
        const char* code;
    } cases[] = {
        {0, "AAA000"},       {999, "AAA999"},      {1000, "AAB000"},     {25999, "AAZ999"},       {26000, "ABA000"},
        {1234567, "BVM567"}, {17575999, "ZZZ999"}, {17576000, "AAA000"}, {4294967295u, "JNB295"},
    };
    // The code is three letters counting serial / 1000 in base 26, modulo 17576, then the last
    // three digits. For example, 1234567 gives 1234 = 1·676 + 21·26 + 12, which is B, V, M, then
    // 567; 17576000 wraps to AAA000.
    for (const Case& c : cases) {
        char code[AV_SERIAL_CODE_SIZE];
        avSerialCode(c.serial, code);
        EXPECT_STREQ(code, c.code) << c.serial;
    }
}

TEST(AuthenticityFormat, KeysScramblingAndCheckWords) {
    char key[AV_KEY_SIZE];
    // Gives one letter per four bits, 'A' plus the nibble, lowest nibble first: 0x12345678 starts
    // with nibble 8, which gives I.
    avKeyFromSum(0x12345678, key);
    EXPECT_STREQ(key, "IHGFEDCB");
    avKeyFromSum(0, key);
    EXPECT_STREQ(key, "AAAAAAAA");
    avKeyFromSum(0xFFFFFFFF, key);
    EXPECT_STREQ(key, "PPPPPPPP");

    std::vector<uint8_t> data(300, 0);
    // The expected bytes match each byte being combined with its distance from the end, low byte
    // only. The first of 300 bytes gets 44, the one 256 from the end gets 0, and the last gets 1;
    // a second pass restores the zeros.
    avScrambleRecordData(data.data(), data.size());
    EXPECT_EQ(data.front(), 300 & 0xFF);
    EXPECT_EQ(data[44], 0) << "256 bytes from the end";
    EXPECT_EQ(data.back(), 1);
    avScrambleRecordData(data.data(), data.size());
    EXPECT_EQ(data, std::vector<uint8_t>(300, 0));

    // Preset 0xFFFFFFFF, "123456789" gives the standard check value 0xCBF43926, rotated by 31.
    const std::string digits = "123456789";
    uint32_t reg = crc32Update(reinterpret_cast<const uint8_t*>(digits.data()), digits.size(), 0xFFFFFFFFu);
    // The rotation is left by the preset's low five bits. Rotating left by 31 is rotating right by
    // 1, and 0xCBF43926, whose low bit is 0, shifted right once is 0x65FA1C93.
    EXPECT_EQ(avCheckWord(0xFFFFFFFFu, reg), 0x65FA1C93u);
    EXPECT_EQ(avCheckWord(0xFFFFFFE0u, reg), 0xCBF43926u) << "low five bits 0: no rotation";
}

}  // namespace
