// Directory searches, path helpers, the last-signature search and the name conversion.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "format/end_record_search.h"
#include "platform/file_system.h"
#include "platform/platform_file.h"
#include "support/temp_dir.h"

namespace {

TEST(FileSystemSearch, FindLastDwordAnswersTheLastOccurrence) {
    // These are the signature bytes in file order. findLastDword is given 0x06054B50 and looks for
    // it stored little-endian, so this order matches and the reversed order in the fifth case does
    // not.
    const std::vector<uint8_t> sig = {0x50, 0x4B, 0x05, 0x06};
    auto bytes = [&](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The filler is 0x4B, a byte that also occurs in the signature, so a partial match next to it
    // must not count.
    const std::vector<uint8_t> twenty(20, 0x4B);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        long expected;  // offset, -1 for none
    };
    // The second signature follows 4 + 20 bytes, hence 24. A signature cut by the end, or data
    // shorter than four bytes, gives no match.
    const Case cases[] = {
        {"two occurrences: the second", bytes({sig, twenty, sig}), 24},
        {"followed by other bytes", bytes({twenty, sig, twenty}), 20},
        {"at the very start", bytes({sig, twenty}), 0},
        {"exactly four bytes", sig, 0},
        {"split over the end", bytes({twenty, {0x50, 0x4B, 0x05}}), -1},
        {"byte order matters", bytes({{0x06, 0x05, 0x4B, 0x50}, twenty}), -1},
        {"shorter than four", {0x50, 0x4B, 0x05}, -1},
        {"empty", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* found = findLastDword(0x06054B50u, c.data.data(), c.data.size());
        // A null result means no match and is turned into -1 for the comparison.
        EXPECT_EQ(found ? found - c.data.data() : -1, c.expected);
    }
}

TEST(FileSystemPaths, ReplaceFileNameKeepsTheDirectoryPart) {
    struct Case {
        const char* path;
        const char* expected;
        size_t nameAt;
    };
    // The name is replaced after the last '/' or ':', whichever comes later: "a:b/c.zip" keeps
    // "a:b/" and "C:c.zip" keeps "C:". A path ending in '/' gets the name appended. The returned
    // pointer marks where the new name begins in out.
    const Case cases[] = {
        {"a/b/c.zip", "a/b/x.zip", 4}, {"C:c.zip", "C:x.zip", 2}, {"c.zip", "x.zip", 0},
        {"a:b/c.zip", "a:b/x.zip", 4}, {"/c.zip", "/x.zip", 1},   {"dir/", "dir/x.zip", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[MAX_PATH_SIZE];
        char* name = replaceFileName(out, c.path, "x.zip");
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(static_cast<size_t>(name - out), c.nameAt);
    }
}

TEST(FileSystemPaths, FullPathNameResolvesRelativePathsByTheText) {
    char cwdBuffer[4096];
    ASSERT_NE(::getcwd(cwdBuffer, sizeof cwdBuffer), nullptr);
    const std::string cwd = cwdBuffer;
    ASSERT_LT(cwd.size(), 200u);
    // The expected parent is "/" when cwd is the root or sits directly under it, otherwise cwd up
    // to its last '/'. base is empty at the root so the joined results do not start with "//".
    const std::string parent = cwd == "/" ? "/" : (cwd.rfind('/') == 0 ? "/" : cwd.substr(0, cwd.rfind('/')));
    const std::string base = cwd == "/" ? "" : cwd;
    struct Case {
        std::string path, expected, name;
    };
    // Resolution goes by the text alone. A name that does not exist still resolves, ".", ".." and
    // doubled slashes are folded, and ".." never climbs above "/". A trailing '/' is kept, which
    // leaves the returned name empty.
    const Case cases[] = {
        {".", cwd, cwd.substr(cwd.rfind('/') + 1)},
        {"..", parent, parent.substr(parent.rfind('/') + 1)},
        {"a/b/../c", base + "/a/c", "c"},
        {"./x/./y/", base + "/x/y/", ""},
        {"dir/", base + "/dir/", ""},
        {"no-such-file.zip", base + "/no-such-file.zip", "no-such-file.zip"},
        {"/a/./b/../c", "/a/c", "c"},
        {"//a//b", "/a/b", "b"},
        {"/..", "/", ""},
        {"../../../../../../../../../../../../../../../../x", "/x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[MAX_PATH_SIZE];
        char* name = fullPathName(out, c.path.c_str());
        EXPECT_EQ(std::string(out), c.expected);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.name);
    }
    // A result that does not fit is refused: the path itself, cut to fit, and no name.
    const std::string tooLong = "/" + std::string(300, 'a');
    char out[MAX_PATH_SIZE];
    EXPECT_EQ(fullPathName(out, tooLong.c_str()), nullptr);
    EXPECT_EQ(std::string(out), tooLong.substr(0, MAX_PATH_SIZE - 1));
}

// Collects every name a search yields. findFirst gives the first match, or INVALID_SEARCH_HANDLE
// when there is none. findNext returns 0 while it finds another, and findClose runs only once a
// search was opened.
std::set<std::string> allMatches(const std::string& pattern) {
    std::set<std::string> names;
    FoundFile found;
    SearchHandle search = findFirst(pattern.c_str(), &found);
    if (search == INVALID_SEARCH_HANDLE) return names;
    do {
        names.insert(found.name);
    } while (findNext(search, &found) == 0);
    EXPECT_EQ(findClose(search), 0);
    return names;
}

TEST(FileSystemSearch, FindFirstTellsDirectoriesFilesAndPatternsApart) {
    TempDir tmp;
    tmp.directory("dir");
    tmp.write("file.txt", std::string(1234, 'x'));
    tmp.write("file.zip", "z");
    tmp.write("other.zip", "zz");
    tmp.write(".hidden.zip", "");
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    // A trailing '/' matches only directories, so "file.txt/" finds nothing. "*" also matches
    // names that start with a dot but reports neither "." nor "..". '?' stands for exactly one
    // character.
    const Case cases[] = {
        {"dir/", {"dir"}},
        {"dir", {"dir"}},
        {"file.txt/", {}},
        {"file.txt", {"file.txt"}},
        {"missing", {}},
        {"*.zip", {"file.zip", "other.zip", ".hidden.zip"}},
        {"f?le.*", {"file.txt", "file.zip"}},
        {"*", {"dir", "file.txt", "file.zip", "other.zip", ".hidden.zip"}},
        {"*.none", {}},
        {"File.txt", {}},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(allMatches(tmp.file(c.pattern)), c.names);
    }
    // Patterns are searched in the current directory when they name none.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The original directory is restored before the comparison, so a mismatch still leaves later
    // tests in the directory they started in.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    std::set<std::string> here = allMatches("*.zip");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(here, (std::set<std::string>{"file.zip", "other.zip", ".hidden.zip"}));
}

TEST(FileSystemSearch, FoundFileCarriesAttributesSizeAndTimes) {
    TempDir tmp;
    const std::string file = tmp.write("old.txt", std::string(1234, 'x'));
    const std::string readOnly = tmp.write("ro.txt", "r");
    ::chmod(readOnly.c_str(), 0444);
    const std::string dir = tmp.directory("dir");

    // 15 June 2020, 13:45:30 local time.
    struct tm local = {};
    local.tm_year = 120;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    // tm_isdst -1 lets mktime decide whether summer time applies, so the stored time stays
    // 13:45:30 local.
    local.tm_isdst = -1;
    const time_t when = ::mktime(&local);
    // utimensat takes the access time first and the modification time second, so only the
    // modification time gets the half second.
    const struct timespec times[2] = {{when, 0}, {when, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    FoundFile found;
    SearchHandle search = findFirst(file.c_str(), &found);
    ASSERT_NE(search, INVALID_SEARCH_HANDLE);
    findClose(search);
    EXPECT_EQ(found.attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(found.size, 1234u);
    EXPECT_STREQ(found.name, "old.txt");
    EXPECT_STREQ(found.shortName, "");
    // The DOS date sits in the high 16 bits: years after 1980 (tm_year 120 counts from 1900,
    // giving 40), month 6 (tm_mon 5 plus one), day 15. The DOS time sits in the low 16 bits: hour
    // 13, minute 45, and seconds halved, so 30 gives 15.
    const uint32_t dos = ((40u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
    EXPECT_EQ(found.modified, dos);
    // The access time has the same whole second, so it gives the same DOS value; the half second
    // of the modification time is lost at two-second resolution.
    EXPECT_EQ(found.accessed, dos);
    // modifiedTime counts 100-nanosecond ticks from the start of 1601. That is the Unix seconds
    // plus the 11644473600 seconds between the two epochs, times ten million, plus 5,000,000 ticks
    // for the 500,000,000 ns.
    EXPECT_EQ(found.modifiedTime, (static_cast<uint64_t>(when) + 11644473600ull) * 10000000ull + 5000000ull);

    search = findFirst(readOnly.c_str(), &found);
    ASSERT_NE(search, INVALID_SEARCH_HANDLE);
    findClose(search);
    EXPECT_EQ(found.attributes, FILE_ATTRIBUTE_READONLY);

    // A directory searched with a trailing '/' is reported by its bare name.
    search = findFirst((dir + "/").c_str(), &found);
    ASSERT_NE(search, INVALID_SEARCH_HANDLE);
    findClose(search);
    EXPECT_EQ(found.attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_STREQ(found.name, "dir");

    // A failed search leaves the record untouched.
    FoundFile untouched;
    untouched.size = 77;
    EXPECT_EQ(findFirst(tmp.file("missing").c_str(), &untouched), INVALID_SEARCH_HANDLE);
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(untouched.size, 77u);
}

TEST(FileSystemHelpers, DirectoryTestsCreationAndDeletion) {
    TempDir tmp;
    const std::string dir = tmp.directory("d");
    const std::string file = tmp.write("f", "x");
    EXPECT_TRUE(isDirectory(dir.c_str()));
    EXPECT_TRUE(isDirectory((dir + "/").c_str()));
    EXPECT_FALSE(isDirectory(file.c_str()));
    EXPECT_FALSE(isDirectory(tmp.file("?").c_str()));  // a pattern is never a directory, even when it matches one
    EXPECT_FALSE(isDirectory(tmp.file("missing").c_str()));

    uint32_t attributes = 0;
    EXPECT_EQ(fileAttributes(file.c_str(), &attributes), 0);
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
    // fileAttributes returns 0 on success and 1 on failure; createDirectory and deleteFile below
    // follow the same 0 and 1 rule.
    EXPECT_EQ(fileAttributes(tmp.file("missing").c_str(), &attributes), 1);

    EXPECT_EQ(createDirectory(tmp.file("new").c_str()), 0);
    EXPECT_TRUE(isDirectory(tmp.file("new").c_str()));
    // Creating a directory that already exists fails, and a missing parent is not created along
    // the way.
    EXPECT_EQ(createDirectory(tmp.file("new").c_str()), 1);
    EXPECT_EQ(createDirectory(tmp.file("no/parent").c_str()), 1);
    EXPECT_EQ(deleteFile(file.c_str()), 0);
    EXPECT_EQ(deleteFile(file.c_str()), 1);

    // The label and serial start with other values, so the test sees volumeLabel overwrite both
    // even though it returns 1.
    char label[14] = "junk";
    uint32_t serial = 5;
    EXPECT_EQ(volumeLabel("/", label, sizeof label, &serial), 1);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(driveType("A:"), 3u);
    // 0xFF in gives 0xB7 out: bits 0x08 and 0x40 are cleared and the rest are kept.
    EXPECT_EQ(maskAttributes(0xFFu), 0xB7u);
}

TEST(FileSystemNames, Cp437NamesBecomeUtf8) {
    struct Case {
        const char* name;
        std::string stored;
        int direction;
        size_t room;
        std::string expected;
    };
    // Bytes below 0x80 pass unchanged, and bytes from 0x80 up become two- or three-byte UTF-8
    // forms. room counts the NUL: "ab", a three-byte form and the NUL need 6, so with 5 the
    // character is left out, not cut.
    const Case cases[] = {
        {"ASCII unchanged", "a/b.txt", CHARSET_CP437_TO_UTF8, 64, "a/b.txt"},
        {"two-byte forms", "\x80\x81\x84\xE1", CHARSET_CP437_TO_UTF8, 64, "\xC3\x87\xC3\xBC\xC3\xA4\xC3\x9F"},
        {"three-byte forms", "\x9E\xB0\xFE", CHARSET_CP437_TO_UTF8, 64, "\xE2\x82\xA7\xE2\x96\x91\xE2\x96\xA0"},
        {"last byte", "x\xFF", CHARSET_CP437_TO_UTF8, 64, "x\xC2\xA0"},
        {"a character that does not fit whole is not begun", "ab\x9E", CHARSET_CP437_TO_UTF8, 5, "ab"},
        {"other directions copy", "\x80\x9E", CHARSET_TO_ANSI, 64, "\x80\x9E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        size_t n = convertNameCharset(out, c.room, c.stored.data(), c.stored.size(), c.direction);
        EXPECT_EQ(std::string(out, n), c.expected);
        // The output is NUL-terminated right after the returned count in every case, the cut one
        // included.
        EXPECT_EQ(std::strlen(out), n);
    }
}

}  // namespace
