// The format library's record readers: the bounded cursor, the extra-field walk, a central header's Zip64
// values with the places a writer patches, and the end-record search under both rules.
#include <gtest/gtest.h>

#include <string>

#include "format/byte_cursor.h"
#include "format/central_values.h"
#include "format/end_record_search.h"
#include "support/little_endian.h"

namespace {

using namespace zip_format;

// The test strings hold binary records; this views their bytes as unsigned for the readers.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(ByteCursor, ReadingPastTheEndGivesZeroAndStaysFailed) {
    // Seven bytes: two, four, then one. The second le16 needs two with one left, so it gives 0 and
    // marks the cursor failed. From then on every read gives 0 and skip gives null, even for zero
    // bytes.
    const std::string bytes = le16(0x1234) + le32(0x89ABCDEF) + "x";
    ByteCursor cursor(bytesOf(bytes), bytes.size());
    EXPECT_EQ(cursor.le16(), 0x1234);
    EXPECT_EQ(cursor.le32(), 0x89ABCDEFu);
    EXPECT_EQ(cursor.le16(), 0);  // one byte left
    EXPECT_FALSE(cursor.ok());
    EXPECT_EQ(cursor.u8(), 0);  // the byte that was there is not read once the cursor failed
    EXPECT_EQ(cursor.skip(0), nullptr);
}

TEST(ExtraField, FindsTheFirstBlockOfATagAndClampsACutOne) {
    struct Case {
        const char* name;
        std::string extra;
        bool found;
        size_t offset, length;
        bool whole;
    };
    // other is a 9-byte block: a 4-byte tag and length header, then 5 data bytes. So the tag-1
    // block after it starts at 9. offset is where a block's header starts, and length counts only
    // its data, clamped to what the field holds, with whole() false when clamped. A block whose
    // length runs past the field's end stops the walk, so nothing behind it is found, and a header
    // cut short is no block.
    const std::string other = extraBlock(0x5455, "abcde");
    const Case cases[] = {
        {"after another block", other + extraBlock(1, "12345678"), true, 9, 8, true},
        {"the first of two", extraBlock(1, "12") + extraBlock(1, "3456"), true, 0, 2, true},
        {"cut by the field's end", other + le16(1) + le16(16) + "1234", true, 9, 4, false},
        {"behind a block that runs past the end", le16(9) + le16(40) + extraBlock(1, "12"), false, 0, 0, false},
        {"header cut", other + le16(1) + "\x02", false, 0, 0, false},
        {"none", other, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ExtraBlock> block = findExtraBlock(bytesOf(c.extra), c.extra.size(), 1);
        ASSERT_EQ(block.has_value(), c.found);
        if (!block) continue;
        EXPECT_EQ(block->offset, c.offset);
        EXPECT_EQ(block->length, c.length);
        EXPECT_EQ(block->whole(), c.whole);
    }
}

// A central header with the given 32-bit fields, name "n" and extra field.
std::string centralHeader(uint32_t compressed, uint32_t uncompressed, uint16_t disk, uint32_t offset,
                          const std::string& extra) {
    // Laid out as a central header: signature, 16 zero bytes up to the sizes, the two sizes, name
    // length 1, extra length, comment length 0, the starting disk, 6 zero bytes, then the local
    // header offset. The name and the extra field follow, so the extra field begins at
    // CENTRAL_HEADER_SIZE + 1.
    std::string h = le32(zipSignature(CENTRAL_HEADER_KIND)) + std::string(16, '\0') + le32(compressed) +
                    le32(uncompressed) + le16(1) + le16(static_cast<uint16_t>(extra.size())) + le16(0) + le16(disk) +
                    std::string(6, '\0') + le32(offset);
    return h + "n" + extra;
}

TEST(CentralValues, TakeTheMarkedFieldsFromTheZip64BlockAndSayWhereTheyStand) {
    const uint32_t M = ZIP64_MARK_32;
    const size_t blockAt = CENTRAL_HEADER_SIZE + 1, dataAt = blockAt + EXTRA_BLOCK_HEADER_SIZE;
    {
        SCOPED_TRACE("offset and disk marked, after the sizes");
        // Only marked fields take a slot in the Zip64 block, in the order uncompressed,
        // compressed, offset, disk. Uncompressed is unmarked here, so the first value, 7, is the
        // compressed size, the offset sits at data + 8 and the disk number at data + 16.
        const std::string h =
            centralHeader(M, 5, ZIP64_MARK_16, M, extraBlock(1, le64(7) + le64(1ull << 33) + le32(2)));
        CentralValues v;
        ASSERT_EQ(resolveCentralHeader(CentralHeader{bytesOf(h)}, &v), Zip64Reading::Resolved);
        EXPECT_EQ(v.compressed, 7u);
        EXPECT_EQ(v.uncompressed, 5u);
        EXPECT_EQ(v.localOffset, 1ull << 33);
        EXPECT_EQ(v.diskStart, 2u);
        EXPECT_EQ(v.length, h.size());
        EXPECT_EQ(v.zip64BlockAt.value_or(0), blockAt);
        EXPECT_EQ(v.offsetSlotInBlock, 8u);
        EXPECT_EQ(v.localOffsetAt.value_or(0), dataAt + 8);
        EXPECT_EQ(v.diskStartAt.value_or(0), dataAt + 16);
    }
    {
        SCOPED_TRACE("nothing marked: the block is found for a writer that adds to it");
        // Nothing is marked, so nothing is read from the block: the 32-bit offset 3 stands and no
        // patch place is given for it.
        const std::string h = centralHeader(1, 2, 0, 3, extraBlock(1, ""));
        CentralValues v;
        ASSERT_EQ(resolveCentralHeader(CentralHeader{bytesOf(h)}, &v), Zip64Reading::Resolved);
        EXPECT_EQ(v.localOffset, 3u);
        EXPECT_EQ(v.zip64BlockAt.value_or(0), blockAt);
        EXPECT_FALSE(v.localOffsetAt.has_value());
    }
    {
        SCOPED_TRACE("a mark without a block keeps its 32-bit meaning");
        const std::string h = centralHeader(M, 2, 0, 3, "");
        CentralValues v;
        EXPECT_EQ(resolveCentralHeader(CentralHeader{bytesOf(h)}, &v), Zip64Reading::NoBlock);
        EXPECT_EQ(v.compressed, M);
    }
    {
        SCOPED_TRACE("a block too short for the marks");
        // Uncompressed comes first in the block, so the one 8-byte value goes to it; compressed
        // would need the next eight bytes.
        const std::string h = centralHeader(M, M, 0, 3, extraBlock(1, le64(9)));
        CentralValues v;
        EXPECT_EQ(resolveCentralHeader(CentralHeader{bytesOf(h)}, &v), Zip64Reading::Short);
        EXPECT_EQ(v.uncompressed, 9u);
        EXPECT_EQ(v.compressed, M);  // what the block cannot give keeps the mark
    }
}

TEST(EndRecordSearch, TheLastSignatureOrTheOneWhoseCommentReachesTheEnd) {
    const std::string sig = le32(zipSignature(END_RECORD_KIND));
    // An end record: signature, 16 zero bytes, comment length, comment. Its fixed part is
    // END_RECORD_SIZE bytes, as the inner record's place at 2 + END_RECORD_SIZE shows.
    auto record = [&](const std::string& comment) {
        return sig + std::string(16, '\0') + le16(static_cast<uint16_t>(comment.size())) + comment;
    };
    // The comment holds a record of its own, whose comment length does not reach the end.
    const std::string inner = record("");
    // The outer record at 2 has a comment length that counts the inner record plus "tail", so it
    // ends exactly at the window's end. The inner record's empty comment ends four bytes short of
    // the end.
    const std::string window = "xx" + record(inner + "tail");
    const size_t all = window.size();
    EXPECT_EQ(findEndRecordIn(bytesOf(window), all, all, EndRecordRule::CommentToEnd).value_or(0), 2u);
    // LastSignature takes the last candidate, the inner record at 2 + END_RECORD_SIZE. The count
    // leaves out the final END_RECORD_SIZE - 1 places, where no whole record fits.
    EXPECT_EQ(
        findEndRecordIn(bytesOf(window), all, all - (END_RECORD_SIZE - 1), EndRecordRule::LastSignature).value_or(0),
        2u + END_RECORD_SIZE);
    // Candidates are counted from the window's start: one left out is not found.
    EXPECT_FALSE(findEndRecordIn(bytesOf(window), all, 2, EndRecordRule::LastSignature).has_value());
    // Three candidates are places 0 to 2, so the outer signature at 2 is the last one seen.
    EXPECT_EQ(findEndRecordIn(bytesOf(window), all, 3, EndRecordRule::LastSignature).value_or(0), 2u);
    const std::string cut = window.substr(0, window.size() - 1);
    // Dropping the last byte leaves no record whose comment reaches the end, so CommentToEnd finds
    // none.
    EXPECT_FALSE(findEndRecordIn(bytesOf(cut), cut.size(), cut.size(), EndRecordRule::CommentToEnd).has_value());
}

}  // namespace
