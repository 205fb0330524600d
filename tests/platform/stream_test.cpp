// FileStream over real files: positions, seeks from each origin, the end of file, short writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/stream.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

// Byte i is i*7 cut to a char, so the bytes repeat only every 256 positions, and a read from a
// wrong offset nearby gives different bytes.
std::string thousandBytes() {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    return bytes;
}

TEST(FileStreamSeek, EachOriginAndThe32BitRange) {
    TempDir tmp;
    const std::string content = thousandBytes();
    FileStream stream(tmp.write("f", content).c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), 1000u);
    struct Step {
        const char* name;
        int32_t offset;
        int origin;
        uint32_t expected;
    };
    // Steps run in order, each from the position the one before left. A failing seek returns and
    // keeps the old position. The offset from the start counts as unsigned, so INT32_MIN there is
    // 2 GiB. From 0xC0000000, adding INT32_MAX passes 4 GiB and fails. From the start, -1 would be
    // 0xFFFFFFFF and is refused.
    const Step steps[] = {
        {"end", 0, SEEK_ORIGIN_END, 1000},
        {"back from the current position", -10, SEEK_ORIGIN_CURRENT, 990},
        {"current position", 0, SEEK_ORIGIN_CURRENT, 990},
        {"before the start fails and keeps the position", -2000, SEEK_ORIGIN_CURRENT, 990},
        {"0x80000000 from the start is 2 GiB", INT32_MIN, SEEK_ORIGIN_BEGIN, 0x80000000u},
        {"0x80000000 from the current position is -2 GiB", INT32_MIN, SEEK_ORIGIN_CURRENT, 0},
        {"0x80000000 from the end is -2 GiB and fails", INT32_MIN, SEEK_ORIGIN_END, 0},
        {"3 GiB from the start", static_cast<int32_t>(0xC0000000u), SEEK_ORIGIN_BEGIN, 0xC0000000u},
        {"4 GiB and more is out of range", INT32_MAX, SEEK_ORIGIN_CURRENT, 0xC0000000u},
        {"0xFFFFFFFF is no position", -1, SEEK_ORIGIN_BEGIN, 0xC0000000u},
        {"start", 990, SEEK_ORIGIN_BEGIN, 990},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(stream.seek(s.offset, s.origin), s.expected);
        // Checks separately that a failed seek really left the stream where it was.
        EXPECT_EQ(stream.position(), s.expected);
    }
    char buffer[100];
    uint32_t n = 0;
    // Of the 100 bytes asked for, only 10 remain from 990.
    EXPECT_EQ(stream.read(buffer, sizeof buffer, &n), STREAM_OK);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(buffer, n), content.substr(990));
    EXPECT_EQ(stream.position(), 1000u);
    // At the end: success with nothing read, the position unchanged.
    EXPECT_EQ(stream.read(buffer, sizeof buffer, &n), STREAM_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stream.position(), 1000u);
    // A seek back to the start after reaching the end must make the stream readable again.
    EXPECT_EQ(stream.seek(0, SEEK_ORIGIN_BEGIN), 0u);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.read(buffer, 4, &n), STREAM_OK);
    EXPECT_EQ(std::string(buffer, n), content.substr(0, 4));
}

// Reads shorter than the read-ahead are served from it; seeks inside it make no system call. A
// random mix of short and long reads and of seeks from each origin, inside and outside what was read
// ahead, must give the file's bytes and positions as plain reads and seeks would.
TEST(FileStreamReadAhead, MixedReadsAndSeeksGiveTheFileBytes) {
    TempDir tmp;
    std::string content(200000, '\0');
    // A multiplicative mix spreads the byte values, so bytes from a wrong offset almost never
    // match.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    FileStream stream(tmp.write("f", content).c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(stream.isOpen());
    // A long read after a short one passes the read-ahead by; a step back then needs the file moved.
    std::string buffer(70000, '\0');
    uint32_t n = 0;
    ASSERT_EQ(stream.read(buffer.data(), 10, &n), STREAM_OK);
    ASSERT_EQ(stream.read(buffer.data(), 70000, &n), STREAM_OK);
    ASSERT_EQ(stream.seek(-100, SEEK_ORIGIN_CURRENT), 69910u);
    ASSERT_EQ(stream.read(buffer.data(), 50, &n), STREAM_OK);
    ASSERT_EQ(buffer.substr(0, n), content.substr(69910, 50));

    uint32_t position = 69960;
    uint32_t seed = 7;
    // A fixed-seed linear congruential generator gives the same sequence on every run, so a
    // failing step number can be reproduced.
    auto next = [&seed](uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        // Kinds 0 to 2 read, 3 seeks from the current position, 4 from the start and 5 from the
        // end.
        const uint32_t kind = next(6);
        if (kind < 3) {
            // Short reads mostly, some longer than the read-ahead.
            const uint32_t size =
                kind == 2 ? 2 * FileStream::READ_AHEAD_SIZE + next(4000) : next(kind == 0 ? 64 : 9000);
            ASSERT_EQ(stream.read(buffer.data(), size, &n), STREAM_OK);
            // A seek may go past the end; a read there gets nothing.
            const uint32_t left = position < content.size() ? static_cast<uint32_t>(content.size()) - position : 0;
            const uint32_t expected = std::min(size, left);
            ASSERT_EQ(n, expected);
            // The content offset is clamped because std::string::compare throws when its start is
            // past the size; with n at 0, the clamped compare matches empty against empty.
            ASSERT_EQ(buffer.compare(0, n, content, std::min<size_t>(position, content.size()), n), 0);
            position += n;
        } else if (kind == 3) {
            // The offset ranges from -40000 to 39999.
            const int32_t offset = static_cast<int32_t>(next(2 * 40000)) - 40000;
            const int64_t target = static_cast<int64_t>(position) + offset;
            // A target before 0 is a failed seek, so the model keeps its position, just as the
            // stream must.
            if (target >= 0) position = static_cast<uint32_t>(target);
            ASSERT_EQ(stream.seek(offset, SEEK_ORIGIN_CURRENT), position);
        } else if (kind == 4) {
            // The limit is size + 1, so a seek to exactly the end is drawn too.
            position = next(static_cast<uint32_t>(content.size()) + 1);
            ASSERT_EQ(stream.seek(static_cast<int32_t>(position), SEEK_ORIGIN_BEGIN), position);
        } else {
            // The position falls between size - 49999 and size; the offset is its negative
            // distance from the end, or 0 at the end.
            position = static_cast<uint32_t>(content.size()) - next(50000);
            ASSERT_EQ(stream.seek(-static_cast<int32_t>(content.size() - position), SEEK_ORIGIN_END), position);
        }
        ASSERT_EQ(stream.position(), position);
    }
}

// Three ways to fail the open: a missing file, a directory, and a directory named with a trailing
// slash.
TEST(FileStreamOpen, FailuresLeaveAClosedStream) {
    TempDir tmp;
    tmp.directory("dir");
    for (const std::string& name : {tmp.file("missing"), tmp.file("dir"), tmp.file("dir/")}) {
        SCOPED_TRACE(name);
        FileStream stream(name.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        EXPECT_FALSE(stream.isOpen());
        char buffer[4];
        // n starts at 9, so the check shows the failed read set it to 0.
        uint32_t n = 9;
        EXPECT_EQ(stream.read(buffer, sizeof buffer, &n), STREAM_FAILED);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(stream.write("ab", 2, &n), STREAM_FAILED);
        EXPECT_EQ(stream.seek(5, SEEK_ORIGIN_BEGIN), 0u);
        // Closing twice must be harmless on a stream that never opened.
        stream.close();
        stream.close();
    }
}

TEST(FileStreamWrite, CreateAlwaysTruncatesAndTruncateEndsAtThePosition) {
    TempDir tmp;
    const std::string path = tmp.write("out", "old contents, longer");
    {
        FileStream stream(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_EQ(stream.size(), 0u);
        uint32_t n = 0;
        EXPECT_EQ(stream.write("hello world", 11, &n), STREAM_OK);
        EXPECT_EQ(n, 11u);
        EXPECT_EQ(stream.position(), 11u);
        EXPECT_EQ(stream.size(), 0u);  // the size as found when the file was opened
        EXPECT_EQ(stream.seek(5, SEEK_ORIGIN_BEGIN), 5u);
        // Truncating at position 5 cuts the written "hello world" to "hello", as the reread shows.
        EXPECT_EQ(stream.truncate(), 0);
    }
    FileStream again(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(again.size(), 5u);
    char buffer[16];
    uint32_t n = 0;
    EXPECT_EQ(again.read(buffer, sizeof buffer, &n), STREAM_OK);
    EXPECT_EQ(std::string(buffer, n), "hello");
}

TEST(FileStreamOpen, NameWithWildcardCharactersIsThatFile) {
    // The entry is that of the file opened, not of another that the name would match as a pattern.
    TempDir tmp;
    tmp.write("abc", "12345");
    // Read as patterns, "a?c" would also match abc (5 bytes) and aXc (7), and "a*" every file. The
    // distinct sizes of 1000 and 3 show which file was opened.
    const std::string odd = tmp.write("a?c", thousandBytes());
    tmp.write("aXc", "1234567");
    tmp.write("a*", std::string(3, 'x'));
    for (const std::string& name : {odd, tmp.file("a*")}) {
        SCOPED_TRACE(name);
        FileStream stream(name.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_EQ(stream.size(), name == odd ? 1000u : 3u);
        // info().name holds only the last component, with its wildcard characters as written.
        EXPECT_STREQ(stream.info().name, name == odd ? "a?c" : "a*");
    }
}

TEST(FileStreamWrite, ShortWriteFailsWithThePartialCount) {
    // The file-size limit makes the disk "full" after 1060 bytes; it is set in a child only.
    TempDir tmp;
    const std::string path = tmp.file("full");
    PtyResult r = runWithoutTerminal([&path] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1060, 1060};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileStream stream(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        const std::string bytes = thousandBytes();
        uint32_t first = 0, second = 0, third = 0;
        // Limit 1060: the first write stores all 1000 bytes and the second only 60, returning 1.
        // The third stores nothing, and the position advances only by what was written.
        int r1 = stream.write(bytes.data(), 1000, &first);
        int r2 = stream.write(bytes.data(), 100, &second);
        uint32_t afterSecond = stream.position();
        int r3 = stream.write(bytes.data(), 10, &third);
        std::printf("%d %u %d %u %u %d %u %u", r1, first, r2, second, afterSecond, r3, third, stream.position());
        // _exit does not flush stdio, so without this the printed line would be lost and r.out
        // would be empty.
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "0 1000 1 60 1060 1 0 1060");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file on disk holds just the 1060 bytes written.
    EXPECT_EQ(st.st_size, 1060);
}

}  // namespace
