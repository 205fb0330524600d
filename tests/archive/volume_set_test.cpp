// The volume operations in process, on small part files written by the tests: the names a part is looked
// for under, reads across the end of a part, a local header on another part, parts past the last one, and
// the disk questions of a spanned set answered through a pseudo-terminal.
#include "archive/volume_set.h"
#include "archive/archive_context.h"
#include "console/console_child.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zipfx::putLe;

std::vector<std::string> partNames(const char* program, uint32_t part) {
    std::vector<std::string> names;
    char name[MAX_PATH_SIZE];
    for (int index = 0; splitPartName(program, part, index, name, sizeof name); ++index) names.push_back(name);
    return names;
}

TEST(SplitPartNames, AreTriedInTheirOrder) {
    struct Case {
        const char* program;
        uint32_t part;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"d/app", 1, {"d/app", "d/app.z01", "d/app.zip.z01", "d/app.z01", "d/app.zip"}},
        {"d/app", 2, {"", "d/app.z02", "d/app.zip.z02", "d/app.z02", "d/app.zip"}},
        {"d/SETUP.EXE", 99, {"", "d/SETUP.z99", "d/SETUP.zip.z99", "d/SETUP.z99", "d/SETUP.zip"}},
        {"d/setup.exe", 100, {"", "d/setup.100", "d/setup.zip.100", "d/setup.100", "d/setup.zip"}},
        {"d.v2/arch.dat", 3, {"", "d.v2/arch.dat.z03", "d.v2/arch.dat.zip.z03", "d.v2/arch.z03", "d.v2/arch.dat.zip"}},
        {"d.v2/arch", 3, {"", "d.v2/arch.z03", "d.v2/arch.zip.z03", "d.v2/arch.z03", "d.v2/arch.zip"}},
        // Past the last part any set can have: numbered names only, and no last part in its place.
        {"app.zip", 1000, {"", "app.1000", "app.zip.1000", "app.1000", ""}},
        {"app", 65536, {"", "app.65536", "app.zip.65536", "app.65536", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " part " + std::to_string(c.part));
        EXPECT_EQ(partNames(c.program, c.part), c.names);
    }
}

TEST(SplitPartNames, ThatDoNotFitAPathAreLeftEmptyWithoutOverrun) {
    std::string program(MAX_PATH_SIZE - 5, 'p');  // room for ".z02" but not for ".1000"
    char name[MAX_PATH_SIZE + 8];
    std::memset(name, '#', sizeof name);
    ASSERT_TRUE(splitPartName(program.c_str(), 2, 1, name, MAX_PATH_SIZE));
    EXPECT_EQ(std::string(name), program + ".z02");
    ASSERT_TRUE(splitPartName(program.c_str(), 1000, 1, name, MAX_PATH_SIZE));
    EXPECT_EQ(std::string(name), "");
    ASSERT_TRUE(splitPartName(program.c_str(), 2, 2, name, MAX_PATH_SIZE));
    EXPECT_EQ(std::string(name), "");
    EXPECT_EQ(name[MAX_PATH_SIZE], '#');
}

// Three parts: the program "set", "set.z02" and the last part "set.zip"; the context stands as loading
// the directory of a split set leaves it.
class SplitVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(program(), first);
        writeFile(program() + ".z02", second);
        writeFile(program() + ".zip", last);
        context = std::make_unique<ArchiveContext>();
        setArchiveContext(context.get());
        context->splitVolumes = true;
        copyText(context->archiveName, sizeof context->archiveName, program().c_str());
        copyText(context->lastPartName, sizeof context->lastPartName, (program() + ".zip").c_str());
        context->multiVolume = 1;
        context->openLastVolume();
    }
    void TearDown() override { setArchiveContext(nullptr); }
    std::string program() const { return dir.file("set"); }
    std::string read(uint32_t count) {
        std::string bytes(count, '\0');
        bytes.resize(context->readArchive(bytes.data(), count));
        return bytes;
    }

    TempDir dir;
    std::string first = std::string(100, '1');
    std::string second = std::string(60, '2');
    std::string last = std::string(40, '3');
    std::unique_ptr<ArchiveContext> context;
};

TEST_F(SplitVolumes, TheLastPartIsOpenAsDisk999AndNoFurtherArchiveFollows) {
    EXPECT_EQ(context->currentDisk, LAST_PART_DISK);
    EXPECT_EQ(context->volumeSize, last.size());
    EXPECT_EQ(read(40), last);
    EXPECT_FALSE(context->openNextArchive());
}

TEST_F(SplitVolumes, AReadOverAPartEndGoesOnAtTheStartOfTheNextPart) {
    context->switchVolume(0);
    EXPECT_EQ(context->volumeSize, first.size());
    context->archiveStream->seek(90, SEEK_ORIGIN_BEGIN);
    EXPECT_EQ(read(30), std::string(10, '1') + std::string(20, '2'));
    EXPECT_EQ(context->currentDisk, 1u);
    EXPECT_EQ(context->volumeSize, second.size());
    // A read that ends exactly at the end of a part stays on it.
    EXPECT_EQ(read(40), std::string(40, '2'));
    EXPECT_EQ(context->currentDisk, 1u);
    // Part 3 has no number: the last part stands in its place.
    EXPECT_EQ(read(50), std::string(40, '3'));
    EXPECT_EQ(context->currentDisk, 2u);
}

TEST_F(SplitVolumes, ALocalHeaderOnAnotherPartSwitchesToIt) {
    std::string local(30, '\0');
    putLe(local, 0, 4, 0x04034B50);
    putLe(local, zipfx::LOC_CRC, 4, 0x12345678);
    putLe(local, zipfx::LOC_NAME_LENGTH, 2, 3);
    second = std::string(7, 'x') + local + "abc" + "data";
    writeFile(program() + ".z02", second);
    std::string central(46, '\0');
    putLe(central, zipfx::CEN_CRC, 4, 0x12345678);
    putLe(central, zipfx::CEN_DISK_START, 2, 1);
    putLe(central, zipfx::CEN_LOCAL_OFFSET, 4, 7);
    CentralEntry entry;
    entry.record = reinterpret_cast<const uint8_t*>(central.data());
    EXPECT_EQ(context->openLocalHeader(entry), 7u + 30 + 3);
    EXPECT_EQ(context->currentDisk, 1u);
    EXPECT_EQ(read(4), "data");
}

TEST_F(SplitVolumes, AReadPastTheLastPartEndsWithE13) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            context->archiveStream->seek(30, SEEK_ORIGIN_BEGIN);
            read(20);
        },
        ::testing::ExitedWithCode(13), "\\(E13\\) Can't open \\.ZIP file: .*/set\r\n");
}

TEST_F(SplitVolumes, APartThatCannotBeOpenedEndsWithE16) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
    ::chmod((program() + ".z02").c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(context->switchVolume(1), ::testing::ExitedWithCode(16),
                "\\(E16\\) Can't open for write access, file: .*/set\r\n");
}

// A directory that runs on past the end of the last part: the chunk cut short by the part's end holds two
// bytes after the last whole header, which the next chunk, of those two bytes alone, cannot take.
// (Found by fuzz_archive: the two-byte chunk was cut at "three bytes before its end".)
TEST_F(SplitVolumes, ADirectoryRunningPastTheLastPartEndsWithZ153) {
    std::string header(46, '\0');
    putLe(header, 0, 4, 0x02014B50);
    putLe(header, zipfx::CEN_NAME_LENGTH, 2, 1);
    last = header + "a" + header + "b" + "xx";
    writeFile(program() + ".zip", last);
    context->openLastVolume();
    auto record = std::make_unique<EndRecord>();
    record->bytes.reset(new uint8_t[END_RECORD_SIZE]());
    std::string fixed(END_RECORD_SIZE, '\0');
    putLe(fixed, 0, 4, 0x06054B50);
    putLe(fixed, zipfx::END_DISK, 2, 2);
    putLe(fixed, zipfx::END_DIR_DISK, 2, 2);
    putLe(fixed, zipfx::END_ENTRIES, 2, 3);
    putLe(fixed, zipfx::END_DIR_SIZE, 4, 1000);
    std::memcpy(record->bytes.get(), fixed.data(), END_RECORD_SIZE);
    context->endRecord = std::move(record);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(context->readCentralDirectory(), ::testing::ExitedWithCode(46),
                "\\(Z153\\) Premature end of \\.ZIP  \n");
}

// The disk questions, which no run on Linux reaches: every drive is a fixed one there.
const std::string LAST_DISK = "This is a spanned archive. Insert its last disk and press a key.";
const std::string DISK_3 = "Insert disk 3 of the set and press a key (Esc aborts).";

TEST(DiskQuestions, AskTheirTextAndAnswerTheKey) {
    struct Case {
        const char* name;
        int (*ask)();
        std::string text;
        std::vector<PtyStep> steps;
        int code;
    };
    const Case cases[] = {
        {"last disk, a letter", [] { return consoleUi()->askLastDisk(); }, LAST_DISK, {{LAST_DISK, "x"}}, 'x'},
        {"last disk, Esc", [] { return consoleUi()->askLastDisk(); }, LAST_DISK, {{LAST_DISK, "\x1b"}}, 27},
        {"disk 3, Enter", [] { return consoleUi()->askDisk(3); }, DISK_3, {{DISK_3, "\r"}}, 13},
        {"disk 3, Esc after an arrow key",
         [] { return consoleUi()->askDisk(3); },
         DISK_3,
         {{DISK_3, "\x1b[A"}, {"", "\x1b"}},
         27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ask = c.ask;
        PtyResult r = runInPty(
            [ask] {
                startConsole();
                putText("before");
                int key = ask();
                printText("[%d]", key);
                endLine();
                platformExit(3);
            },
            c.steps);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(visible(r.out), visible("before\r\n" + c.text + "\r\n[" + std::to_string(c.code) + "]\r\n"));
    }
}

// A spanned set asks for the disk by number; a disk whose label cannot be read (every disk on Linux) is
// taken as the one asked for, and Esc aborts.
TEST(DiskQuestions, ASpannedSetAsksForTheNextDisk) {
    TempDir dir;
    const std::string volume = dir.file("vol");
    writeFile(volume, "volume bytes");
    auto switchToDisk2 = [volume] {
        startConsole();
        static ArchiveContext context;
        setArchiveContext(&context);
        copyText(context.archiveName, sizeof context.archiveName, volume.c_str());
        context.multiVolume = 1;
        context.switchVolume(1);
        printText("disk %u, %u bytes", context.currentDisk, static_cast<unsigned>(context.volumeSize));
        endLine();
        platformExit(3);
    };
    const std::string disk2 = "Insert disk 2 of the set and press a key (Esc aborts).";
    PtyResult taken = runInPty(switchToDisk2, {{disk2, "y"}});
    EXPECT_FALSE(taken.timedOut);
    EXPECT_EQ(taken.exitStatus, 3) << visible(taken.err);
    EXPECT_EQ(visible(taken.out), visible("\r\n" + disk2 + "\r\ndisk 1, 12 bytes\r\n"));

    PtyResult aborted = runInPty(switchToDisk2, {{disk2, "\x1b"}});
    EXPECT_FALSE(aborted.timedOut);
    EXPECT_EQ(aborted.exitStatus, 19);
    EXPECT_NE(aborted.err.find("(E19) Aborted file extract"), std::string::npos) << visible(aborted.err);
}

}  // namespace
