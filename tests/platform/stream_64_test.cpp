// FileStream past 4 GiB: a sparse file with bytes on both sides of the 4 GiB mark, read through the 64-bit
// size and seeks, across the mark, with and without the read-ahead; the 32-bit seek keeps its range.
#include <gtest/gtest.h>

#include <string>

#include "platform/stream.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t MARK = uint64_t{1} << 32;

TEST(FileStreamPast4GiB, SizeSeeksAndReadsAcrossTheMark) {
    TempDir tmp;
    const std::string path = tmp.file("sparse");
    const std::string around = "before|after";  // '|' stands at 4 GiB - 1
    writeAt(path, MARK - 7, around);
    writeAt(path, MARK + 100, "end");
    FileStream stream(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size64(), MARK + 103);
    EXPECT_EQ(stream.seek64(0, SEEK_ORIGIN_END), MARK + 103);

    struct Read {
        const char* name;
        int64_t offset;
        int origin;
        uint32_t length;  // below the read-ahead size: served from it; above: read directly
        uint64_t position;
        std::string bytes;
    };
    const Read reads[] = {
        {"across the mark from the start", static_cast<int64_t>(MARK - 7), SEEK_ORIGIN_BEGIN, 12, MARK - 7, around},
        {"back inside the bytes read ahead", -5, SEEK_ORIGIN_CURRENT, 5, MARK, "after"},
        {"from the end", -3, SEEK_ORIGIN_END, 3, MARK + 100, "end"},
        {"a long read across the mark", static_cast<int64_t>(MARK - 39000), SEEK_ORIGIN_BEGIN, 39050, MARK - 39000,
         std::string(38993, '\0') + around + std::string(39050 - 38993 - 12, '\0')},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(stream.seek64(r.offset, r.origin), r.position);
        EXPECT_EQ(stream.position64(), r.position);
        std::string buffer(r.length, 'x');
        uint32_t got = 0;
        ASSERT_EQ(stream.read(buffer.data(), r.length, &got), STREAM_OK);
        ASSERT_EQ(got, r.length);
        EXPECT_TRUE(buffer.substr(0, r.bytes.size()) == r.bytes);
        EXPECT_EQ(stream.position64(), r.position + r.length);
    }
    // Before the start is no position: the stream stays where it was.
    EXPECT_EQ(stream.seek64(-static_cast<int64_t>(MARK) * 2, SEEK_ORIGIN_CURRENT), MARK + 50);
    // The 32-bit seek stays below 4 GiB: a move past it fails and keeps the position.
    EXPECT_EQ(stream.seek(100, SEEK_ORIGIN_BEGIN), 100u);
    EXPECT_EQ(stream.seek(-1, SEEK_ORIGIN_END), 100u);
    EXPECT_EQ(stream.position64(), 100u);
}

}  // namespace
