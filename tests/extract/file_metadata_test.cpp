// Times, permissions and labels of extracted files: the extra-field reader on its own, then the stub end to end
// on archives laid out with Python's zipfile, so that each entry carries exactly the attributes and the
// timestamp blocks a case needs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/file_metadata.h"
#include "extract/sfx_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 100 ns units from 1601 to 1970.
constexpr uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ull;

uint64_t fileTime(int64_t unixSeconds, uint32_t hundredNanoseconds = 0) {
    return UNIX_EPOCH_AS_FILETIME + static_cast<uint64_t>(unixSeconds) * 10000000ull + hundredNanoseconds;
}

// An NTFS block with its one attribute: last write, last access, creation.
std::string ntfsBlock(uint64_t modified, uint64_t accessed, uint64_t created) {
    return extraBlock(0x000A, le32(0) + le16(1) + le16(24) + le64(modified) + le64(accessed) + le64(created));
}

std::string unixBlock(uint32_t accessed, uint32_t modified) {
    return extraBlock(0x000D, le32(accessed) + le32(modified));
}

mode_t statMode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::unique_ptr<ExtendedTimes> read(const std::string& extra) {
    return readExtendedTimes(reinterpret_cast<const uint8_t*>(extra.data()), extra.size());
}

TEST(ReadExtendedTimes, BlocksThatCarryTimes) {
    auto ntfs = read(extraBlock(0x5455, "\x01\x02\x03\x04\x05") +
                     ntfsBlock(fileTime(1000000000, 1234567), fileTime(1100000000), fileTime(900000000)));
    ASSERT_TRUE(ntfs);
    EXPECT_TRUE(ntfs->modified.present);
    EXPECT_EQ(ntfs->modified.seconds, 1000000000);
    EXPECT_EQ(ntfs->modified.nanoseconds, 123456700u);
    EXPECT_EQ(ntfs->accessed.seconds, 1100000000);
    EXPECT_EQ(ntfs->created.seconds, 900000000);

    // Unix times are UTC seconds: an odd second stays odd, whatever the time zone.
    auto unix = read(unixBlock(1000000001, 1234567891));
    ASSERT_TRUE(unix);
    EXPECT_EQ(unix->modified.seconds, 1234567891);
    EXPECT_EQ(unix->modified.nanoseconds, 0u);
    EXPECT_EQ(unix->accessed.seconds, 1000000001);

    // The last block that carries times wins.
    auto last = read(ntfsBlock(fileTime(1), fileTime(2), fileTime(3)) + unixBlock(5, 6));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->modified.seconds, 6);

    // NTFS attributes other than tag 1 of 24 bytes are stepped over.
    std::string otherAttribute = le16(2) + le16(4) + "abcd";
    auto stepped = read(extraBlock(0x000A, le32(0) + otherAttribute + le16(1) + le16(24) + le64(fileTime(77)) +
                                               le64(fileTime(78)) + le64(fileTime(79))));
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->modified.seconds, 77);
}

TEST(ReadExtendedTimes, FieldsThatGiveNone) {
    struct Case {
        const char* what;
        std::string extra;
    } cases[] = {
        {"empty field", ""},
        {"only other blocks", extraBlock(0x5455, "\x03\x00\x00\x00\x00")},
        {"a Unix block shorter than 8 bytes", extraBlock(0x000D, "1234567")},
        {"a block of no data after an NTFS block",
         ntfsBlock(fileTime(1), fileTime(2), fileTime(3)) + le16(0x5455) + le16(0)},
        {"a last block running past the field",
         ntfsBlock(fileTime(1), fileTime(2), fileTime(3)) + le16(0x5455) + le16(9) + "abc"},
        {"a Unix block running past the field", le16(0x000D) + le16(12) + le32(5) + le32(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto times = read(c.extra);
        EXPECT_TRUE(!times || (!times->modified.present && !times->accessed.present && !times->created.present));
    }
}

// What the stub did to one extracted file.
struct Outcome {
    struct stat st {};
    ProcessResult run;
};

class FileMetadata : public ::testing::Test {
protected:
    // Extracts the entries into an empty directory with these arguments and environment.
    Outcome extract(const std::vector<ZipEntrySpec>& entries, const std::vector<std::string>& arguments,
                    const std::string& file, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        Outcome outcome;
        std::string sfx = root_.file("m" + std::to_string(++runs_) + ".sfx");
        std::string dir = root_.file("run" + std::to_string(runs_));
        fs::create_directories(dir);
        sfxFromEntries(entries, sfx);
        outcome.run = runSfx(sfx, arguments, dir, env);
        if (::lstat((dir + "/" + file).c_str(), &outcome.st) != 0) ADD_FAILURE() << file << " was not extracted";
        return outcome;
    }

    static mode_t umaskNow() {
        mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }

    TempDir root_;
    int runs_ = 0;
};

TEST_F(FileMetadata, PermissionsFollowTheEntrysHostAndAttributes) {
    mode_t fresh = 0666 & ~umaskNow();
    struct Case {
        const char* what;
        ZipEntrySpec entry;
        std::vector<std::string> arguments;
        mode_t expected;
    } cases[] = {
        {"a Unix script stays executable", unixEntry("run.sh", "#!/bin/sh\n", 0100755), {}, 0755},
        {"Unix permission bits as stored", unixEntry("p.txt", "x", 0100640), {}, 0640},
        {"never set-user-ID, set-group-ID or sticky", unixEntry("s.sh", "x", 0107755), {}, 0755},
        {"a link made a plain file keeps no link mode", unixEntry("l", "target", 0120777), {}, fresh},
        {"a DOS file gets the usual mode", dosEntry("dos.txt", "x", 0x20), {}, fresh},
        {"a DOS read-only file has no write bits", dosEntry("ro.txt", "x", 0x21), {}, fresh & ~0222u},
        {"MASK=READONLY leaves it writable", dosEntry("ro.txt", "x", 0x21), {"-MASK=READONLY"}, fresh},
        {"hidden and system have no meaning here", dosEntry("hs.txt", "x", 0x06), {}, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = extract({c.entry}, c.arguments, c.entry.name);
        EXPECT_EQ(o.run.exitStatus, 0) << o.run.err;
        EXPECT_TRUE(S_ISREG(o.st.st_mode));
        EXPECT_EQ(o.st.st_mode & 07777, c.expected) << std::oct << (o.st.st_mode & 07777);
    }
}

// A read-only directory made on DOS or Windows still takes files there: it keeps its write bits here, so
// that the entries inside it can be extracted; an existing directory keeps its own mode.
TEST_F(FileMetadata, ReadOnlyDirectoriesStayWritable) {
    std::vector<ZipEntrySpec> entries = {dosEntry("ro/", "", 0x11), dosEntry("ro/f.txt", "f", 0x20)};
    mode_t fresh = 0777 & ~umaskNow();
    Outcome made = extract(entries, {"-DIRECTORIES"}, "ro");
    EXPECT_EQ(made.run.exitStatus, 0) << made.run.err;
    EXPECT_TRUE(S_ISDIR(made.st.st_mode));
    EXPECT_EQ(made.st.st_mode & 0777, fresh);
    EXPECT_TRUE(fileExists(root_.file("run1/ro/f.txt")));

    fs::create_directories(root_.file("run2/ro"));
    fs::permissions(root_.file("run2/ro"), fs::perms(0700));
    Outcome existing = extract(entries, {"-DIRECTORIES", "-OVERWRITE=ALL"}, "ro");
    EXPECT_EQ(existing.st.st_mode & 0200, 0200u);

    // A Unix directory stored as 0555 gets that mode once its files are in.
    Outcome unixMade =
        extract({unixEntry("u/", "", 0040555), unixEntry("u/f.txt", "f", 0100644)}, {"-DIRECTORIES"}, "u");
    EXPECT_EQ(unixMade.run.exitStatus, 0) << unixMade.run.err;
    EXPECT_EQ(unixMade.st.st_mode & 0777, 0555u);
    EXPECT_TRUE(fileExists(root_.file("run3/u/f.txt")));
}

TEST_F(FileMetadata, DosDateTimeIsLocalTime) {
    // 2020-06-15 13:45:30 read as UTC, and as the local time of a zone nine hours east.
    constexpr time_t AS_UTC = 1592228730;
    ZipEntrySpec entry = dosEntry("d.txt", "x");
    struct Case {
        const char* zone;
        time_t expected;
    } cases[] = {{"UTC0", AS_UTC},
                 {"EAST-9", AS_UTC - 9 * 3600},
                 {"WEST5", AS_UTC + 5 * 3600},
                 {"CET-1CEST,M3.5.0,M10.5.0/3", AS_UTC - 2 * 3600}};  // summer time in June
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        Outcome o = extract({entry}, {}, "d.txt", {{"TZ", c.zone}});
        EXPECT_EQ(o.run.exitStatus, 0) << o.run.err;
        EXPECT_EQ(o.st.st_mtim.tv_sec, c.expected);
        EXPECT_EQ(o.st.st_mtim.tv_nsec, 0);
    }
}

TEST_F(FileMetadata, ExactTimesAreAppliedAsTheTimesOptionSays) {
    constexpr time_t DOS_AS_UTC = 1592228730;  // the entries' DOS date-time under TZ=UTC0
    const uint64_t ntfsModified = fileTime(1000000000, 1234567), ntfsAccessed = fileTime(1100000000, 7654321);
    ZipEntrySpec ntfs = dosEntry("n.txt", "x");
    ntfs.extra = ntfsBlock(ntfsModified, ntfsAccessed, fileTime(900000000));
    ZipEntrySpec unix = unixEntry("u.txt", "x", 0100644);
    unix.extra = unixBlock(1000000001, 1234567891);
    ZipEntrySpec malformed = dosEntry("m.txt", "x");
    malformed.extra = ntfs.extra + le16(0x5455) + le16(40) + "short";

    // 0 for a time that must be neither the archive's nor the DOS one (the time of extraction).
    struct Case {
        const char* what;
        ZipEntrySpec entry;
        std::vector<std::string> arguments;
        time_t modified;
        long modifiedNs;
        time_t accessed;
        long accessedNs;
    } cases[] = {
        {"NTFS, TIMES=MODIFY", ntfs, {"-TIMES=MODIFY"}, 1000000000, 123456700, 0, 0},
        {"NTFS, TIMES=ACCESS", ntfs, {"-TIMES=ACCESS"}, 0, 0, 1100000000, 765432100},
        {"NTFS, TIMES=ALL", ntfs, {"-TIMES=ALL"}, 1000000000, 123456700, 1100000000, 765432100},
        {"NTFS without TIMES sets nothing", ntfs, {}, 0, 0, 0, 0},
        {"Unix times to the second", unix, {"-TIMES=ALL"}, 1234567891, 0, 1000000001, 0},
        {"NOEXTENDED uses the DOS date-time", ntfs, {"-NOEXTENDED", "-TIMES=ALL"}, DOS_AS_UTC, 0, 0, 0},
        {"a malformed extra field falls back to the DOS date-time", malformed, {"-TIMES=ALL"}, DOS_AS_UTC, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        time_t before = std::time(nullptr);
        // A zone far from UTC shows that exact times are not shifted.
        Outcome o =
            extract({c.entry}, c.arguments, c.entry.name, {{"TZ", c.modified == DOS_AS_UTC ? "UTC0" : "EAST-9"}});
        EXPECT_EQ(o.run.exitStatus, 0) << o.run.err;
        if (c.modified != 0) {
            EXPECT_EQ(o.st.st_mtim.tv_sec, c.modified);
            EXPECT_EQ(o.st.st_mtim.tv_nsec, c.modifiedNs);
        } else {
            EXPECT_GE(o.st.st_mtim.tv_sec, before - 1);
        }
        if (c.accessed != 0) {
            EXPECT_EQ(o.st.st_atim.tv_sec, c.accessed);
            EXPECT_EQ(o.st.st_atim.tv_nsec, c.accessedNs);
        } else {
            EXPECT_GE(o.st.st_atim.tv_sec, before - 1);
        }
    }
}

// With TIMES, a directory the run makes takes its stored times (Unix block, NTFS block, else the DOS
// date-time, as a file does) once everything inside it is written, deepest first, a read-only one too.
// Without TIMES, and for a directory the run did not make, nothing is set: they keep the time their
// contents gave them.
TEST_F(FileMetadata, DirectoryTimesAreSetOnceTheirContentsAreOut) {
    constexpr time_t DOS_AS_UTC = 1592228730;  // the entries' DOS date-time under TZ=UTC0
    ZipEntrySpec top = unixEntry("top/", "", 040755);
    top.extra = unixBlock(1000000001, 1234567891);
    ZipEntrySpec ntfs = dosEntry("top/ntfs/", "", 0x10);
    ntfs.extra = ntfsBlock(fileTime(1000000000, 1234567), fileTime(1100000000, 7654321), fileTime(900000000));
    ZipEntrySpec readOnly = unixEntry("top/ro/", "", 040500);
    readOnly.extra = unixBlock(1200000000, 1300000000);
    ZipEntrySpec old = unixEntry("old/", "", 040755);
    old.extra = unixBlock(1000000001, 1000000001);
    // The directories come first: every file after them changes their times on the way.
    const std::vector<ZipEntrySpec> entries = {
        top,
        ntfs,
        readOnly,
        dosEntry("top/dos/", "", 0x10),
        old,
        unixEntry("top/ntfs/f.txt", "f", 0100644),
        unixEntry("top/ro/f.txt", "f", 0100644),
        unixEntry("top/dos/f.txt", "f", 0100644),
        unixEntry("top/late.txt", "late", 0100644),
        unixEntry("old/f.txt", "f", 0100644),
    };

    // 0 for a time that must be the extraction's own.
    struct Expected {
        const char* path;
        time_t modified;
        long modifiedNs;
        time_t accessed;
        long accessedNs;
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<Expected> expected;
    } cases[] = {
        {"TIMES=ALL",
         {"-DIRECTORIES", "-OVERWRITE=ALL", "-TIMES=ALL"},
         {{"top", 1234567891, 0, 1000000001, 0},
          {"top/ntfs", 1000000000, 123456700, 1100000000, 765432100},
          {"top/ro", 1300000000, 0, 1200000000, 0},
          {"top/dos", DOS_AS_UTC, 0, 0, 0},
          {"old", 0, 0, 0, 0}}},
        {"TIMES=MODIFY",
         {"-DIRECTORIES", "-OVERWRITE=ALL", "-TIMES=MODIFY"},
         {{"top", 1234567891, 0, 0, 0}, {"top/ntfs", 1000000000, 123456700, 0, 0}, {"old", 0, 0, 0, 0}}},
        {"no TIMES",
         {"-DIRECTORIES", "-OVERWRITE=ALL"},
         {{"top", 0, 0, 0, 0}, {"top/ntfs", 0, 0, 0, 0}, {"top/ro", 0, 0, 0, 0}, {"top/dos", 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = root_.file("run" + std::to_string(runs_ + 1));
        fs::create_directories(dir + "/old");
        const time_t before = std::time(nullptr);
        Outcome o = extract(entries, c.arguments, "top", {{"TZ", "UTC0"}});
        EXPECT_EQ(o.run.exitStatus, 0) << o.run.err;
        EXPECT_EQ(readFile(dir + "/top/ro/f.txt"), "f");
        EXPECT_EQ(statMode(dir + "/top/ro") & 0777, 0500u);
        for (const Expected& e : c.expected) {
            SCOPED_TRACE(e.path);
            struct stat st {};
            ASSERT_EQ(::lstat((dir + "/" + e.path).c_str(), &st), 0);
            if (e.modified != 0) {
                EXPECT_EQ(st.st_mtim.tv_sec, e.modified);
                EXPECT_EQ(st.st_mtim.tv_nsec, e.modifiedNs);
            } else {
                EXPECT_GE(st.st_mtim.tv_sec, before - 1);
            }
            if (e.accessed != 0) {
                EXPECT_EQ(st.st_atim.tv_sec, e.accessed);
                EXPECT_EQ(st.st_atim.tv_nsec, e.accessedNs);
            } else {
                EXPECT_GE(st.st_atim.tv_sec, before - 1);
            }
        }
        ::chmod((dir + "/top/ro").c_str(), 0700);
    }
}

// Linux has no volume labels: a label entry is passed over, or refused with W1 when VOLUME asks for it.
TEST_F(FileMetadata, VolumeLabelEntries) {
    ZipEntrySpec label = dosEntry("DISK.ONE", "", 0x08);
    ZipEntrySpec file = dosEntry("f.txt", "x");
    Outcome quiet = extract({label, file}, {}, "f.txt");
    EXPECT_EQ(quiet.run.exitStatus, 0) << quiet.run.err;
    EXPECT_EQ(quiet.run.err, "");
    EXPECT_FALSE(fileExists(root_.file("run1/DISK.ONE")));

    Outcome asked = extract({label, file}, {"-VOLUME"}, "f.txt");
    EXPECT_EQ(asked.run.exitStatus, 1);
    EXPECT_EQ(asked.run.err, "TAVRO: (W1) Warning! can't create: DISK.ONE\r\n");
    EXPECT_FALSE(fileExists(root_.file("run2/DISK.ONE")));
}

}  // namespace
