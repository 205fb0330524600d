// Split sets end to end: sets made by Info-ZIP zip -s, turned into self-extracting sets by tavro-mksfx,
// tested and extracted by the stub part by part, compared with unzip of the unsplit archive; and the sets
// the stub meets when parts are missing, renamed or damaged.
#include "extract/sfx_fixture.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zipfx::le;
using zipfx::mustRun;
using zipfx::noise;

std::string prose(int lines, int seed) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i * seed) + " of a text that deflates well\n";
    return text;
}

struct EndFacts {
    std::uint32_t disk, directoryDisk, diskEntries, entries, directoryOffset;
};
EndFacts endFacts(const std::string& part) {
    using namespace zipfx;
    const std::size_t at = part.rfind(le32(zipSignature(END_RECORD_KIND)));
    auto field = [&](std::size_t offset, int width) {
        return static_cast<std::uint32_t>(le(part, at + offset, width));
    };
    return {field(END_DISK, 2), field(END_DIR_DISK, 2), field(END_DISK_ENTRIES, 2), field(END_ENTRIES, 2),
            field(END_DIR_OFFSET, 4)};
}

class SplitSets : public ::testing::Test {
protected:
    // Two sources: the whole one (a few MB: an entry over about a hundred 64 KiB parts, one stored entry over
    // three parts, deflated texts, and names enough for a directory over two parts), and a small one of the
    // last two kinds, whose set of 64 KiB parts ends in a part that holds the directory only.
    static void SetUpTestSuite() {
        dir = new TempDir;
        const std::string src = dir->file("src");
        fs::create_directories(src + "/docs");
        fs::create_directories(src + "/names");
        writeFile(src + "/span.bin", noise(150000, 7));
        writeFile(src + "/huge.bin", noise(6700000, 11));
        for (int i = 1; i <= 3; ++i) writeFile(src + "/docs/text" + std::to_string(i) + ".txt", prose(6000, i));
        std::string names;
        for (int i = 0; i < 500; ++i) {
            std::string name = "names/" + std::to_string(1000 + i) + "-" + std::string(140, 'n') + ".txt";
            writeFile(src + "/" + name, std::to_string(i));
            names += name + "\n";
        }
        // Stored and deflated: .bin files are stored.
        mustRun({"zip", "-q", "-X", "-n", ".bin", dir->file("whole.zip"), "span.bin", "docs/text1.txt",
                 "docs/text2.txt", "docs/text3.txt", "huge.bin", "-@"},
                {.cwd = src, .stdinData = names});
        mustRun({"zip", "-q", "-X", "-n", ".bin", dir->file("small.zip"), "span.bin", "-@"},
                {.cwd = src, .stdinData = names});
        mustRun({"unzip", "-q", dir->file("whole.zip"), "-d", dir->file("reference")});
        fs::create_directories(dir->file("single"));
        joinWithStub(dir->file("whole.zip"), dir->file("single/app"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // zip -s SIZE of one of the sources into the folder `name`/in, made by the builder into `name`/OUTPUT.
    static std::string makeSet(const std::string& source, const std::string& size, const std::string& name,
                               const std::string& output = "app") {
        fs::create_directories(dir->file(name + "/in"));
        mustRun({"zip", "-q", "-s", size, dir->file(source), "--out", dir->file(name + "/in/set.zip")});
        // Without the integrity record, which would refuse a set with a part missing or changed before the
        // archive is read: these tests show how the archive reader treats such sets.
        joinWithStub(dir->file(name + "/in/set.zip"), dir->file(name + "/" + output), {"--no-integrity"});
        return dir->file(name + "/" + output);
    }

    // The set's files beside `program`, copied to `target` under other names: the program, the middle parts
    // named by `middle` (a format with the part number), the last part.
    static std::string copySet(const std::string& program, const std::string& target, const std::string& newProgram,
                               const char* middle, const std::string& last) {
        fs::create_directories(target);
        fs::copy_file(program, target + "/" + newProgram);
        for (std::uint32_t part = 2;; ++part) {
            char from[32], to[64];
            std::snprintf(from, sizeof from, part < 100 ? ".z%02u" : ".%03u", part);
            if (!fs::exists(program + from)) break;
            std::snprintf(to, sizeof to, middle, part);
            fs::copy_file(program + from, target + "/" + to);
        }
        fs::copy_file(program + ".zip", target + "/" + last);
        return target + "/" + newProgram;
    }

    static ProcessResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
        fs::create_directories(cwd);
        return runSfx(program, args, cwd);
    }

    static inline TempDir* dir = nullptr;
};

TEST_F(SplitSets, TestAndExtractGiveWhatUnzipGivesForTheWholeArchive) {
    const std::string single = dir->file("single/app");
    const ProcessResult singleTest = run(single, {"-test"}, dir->file("single/test"));
    ASSERT_EQ(singleTest.exitStatus, 0) << singleTest.err;
    const auto reference = describeTree(dir->file("reference"));

    struct Case {
        const char* name;
        std::string size;
        bool byBuilder;  // --split of the whole archive rather than a set made by zip -s
        bool threeDigitParts;
        bool configBlock;  // a configuration block between the stub and part 1's bytes
    };
    const Case cases[] = {
        {"zip -s 64k", "64k", false, true, false},
        {"zip -s 1m", "1m", false, false, false},
        {"--split 200k", "200k", true, false, false},
        {"--split 200k behind a configuration block", "200k", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.configBlock && !zipfx::stubHasRoomForABlock()) continue;  // the sanitizer build's stub is too long
        const std::string name =
            std::string("set-") + (c.byBuilder ? "split-" : "zip-") + c.size + (c.configBlock ? "-config" : "");
        std::string program;
        if (c.byBuilder) {
            fs::create_directories(dir->file(name));
            program = dir->file(name + "/app");
            // Part 1 counts the stub, so its 200 KiB of archive come on top of it.
            const std::string size = std::to_string(fs::file_size(stubUnderTest()) / 1024 + 200) + "k";
            std::vector<std::string> builder = {"--split", size};
            // A block whose flags change nothing in the run: only its place matters here.
            if (c.configBlock) builder.insert(builder.end(), {"--flags", "0"});
            builder.insert(builder.end(), {dir->file("whole.zip"), program});
            ProcessResult built = runMksfx(builder);
            ASSERT_EQ(built.exitStatus, 0) << built.err;
        } else {
            program = makeSet("whole.zip", c.size, name);
        }
        ASSERT_TRUE(fs::exists(program + ".z02"));
        ASSERT_TRUE(fs::exists(program + ".zip"));
        EXPECT_EQ(fs::exists(program + ".z99"), c.threeDigitParts);
        EXPECT_EQ(fs::exists(program + ".100"), c.threeDigitParts);
        EXPECT_FALSE(fs::exists(program + ".z100"));

        ProcessResult tested = run(program, {"-test"}, dir->file(name + "/test"));
        EXPECT_EQ(tested.exitStatus, 0) << tested.err;
        EXPECT_EQ(tested.err, "");
        // The same status lines as for the one-file archive; only the program's place differs.
        std::string expected = singleTest.out;
        expected.replace(expected.find(single), single.size(), program);
        EXPECT_EQ(tested.out, expected);

        ProcessResult extracted = run(program, {"-directories"}, dir->file(name + "/out"));
        EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
        EXPECT_TRUE(describeTree(dir->file(name + "/out")) == reference) << "the extracted tree differs from unzip's";
    }
}

// A set whose last part holds its directory in the Zip64 form: the disk numbers of the Zip64 end record,
// of the directory and of each entry come from the Zip64 records, and the set tests and extracts as before.
TEST_F(SplitSets, Zip64RecordsInTheLastPartGiveTheSameRun) {
    const std::string program = makeSet("small.zip", "64k", "zip64");
    const ProcessResult before = run(program, {"-test"}, dir->file("zip64/test"));
    ASSERT_EQ(before.exitStatus, 0) << before.err;
    writeFile(program + ".zip", zipfx::zip64Form(readFile(program + ".zip"), true));
    ProcessResult tested = run(program, {"-test"}, dir->file("zip64/test"));
    EXPECT_EQ(tested.exitStatus, 0) << tested.err;
    EXPECT_EQ(tested.err, "");
    EXPECT_EQ(tested.out, before.out);
    ProcessResult extracted = run(program, {"-directories"}, dir->file("zip64/out"));
    EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
    EXPECT_EQ(readFile(dir->file("zip64/out/names/1007-" + std::string(140, 'n') + ".txt")), "7");
    EXPECT_EQ(fs::file_size(dir->file("zip64/out/span.bin")), 150000u);
}

// zip -fz -s writes a set with Zip64 records (made from the files: a set split from an archive gets none);
// through the builder it tests and extracts as its twin without -fz does.
TEST_F(SplitSets, ZipFzSetTestsAndExtractsLikeItsTwin) {
    std::string outputs[2];
    const char* names[] = {"fz", "fz-twin"};
    for (int k = 0; k < 2; ++k) {
        const std::string name = names[k];
        fs::create_directories(dir->file(name + "/in"));
        std::vector<std::string> zip = {"zip", "-q", "-X", "-r", "-n", ".bin", "-s", "64k"};
        if (k == 0) zip.push_back("-fz");
        zip.insert(zip.end(), {dir->file(name + "/in/set.zip"), "span.bin", "docs"});
        mustRun(zip, {.cwd = dir->file("src")});
        if (k == 0) {
            const std::string last = readFile(dir->file(name + "/in/set.zip"));
            ASSERT_NE(last.find(std::string("PK\x06\x06", 4)), std::string::npos)
                << "zip -fz wrote no Zip64 end record";
        }
        const std::string program = dir->file(name + "/app");
        ASSERT_NO_FATAL_FAILURE(joinWithStub(dir->file(name + "/in/set.zip"), program));
        ASSERT_TRUE(fs::exists(program + ".z02"));
        ProcessResult tested = run(program, {"-test"}, dir->file(name + "/test"));
        EXPECT_EQ(tested.exitStatus, 0) << tested.err;
        EXPECT_EQ(tested.err, "");
        outputs[k] = tested.out;
        outputs[k].erase(outputs[k].find(program), program.size());
        ProcessResult extracted = run(program, {"-directories"}, dir->file(name + "/out"));
        EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_TRUE(describeTree(dir->file("fz/out")) == describeTree(dir->file("fz-twin/out")));
    EXPECT_EQ(readFile(dir->file("fz/out/docs/text2.txt")), prose(6000, 2));
}

TEST_F(SplitSets, ADirectoryOverTwoPartsMovesIntoALastPartOfItsOwn) {
    const std::string program = makeSet("small.zip", "64k", "moved");
    // The input's directory starts on an earlier part and runs into the last one.
    const std::string in = dir->file("moved/in/set");
    const EndFacts input = endFacts(readFile(in + ".zip"));
    ASSERT_LT(input.directoryDisk, input.disk);
    ASSERT_GT(input.directoryOffset, 0u);

    const EndFacts output = endFacts(readFile(program + ".zip"));
    EXPECT_EQ(output.disk, input.directoryDisk + 1);
    EXPECT_EQ(output.directoryDisk, output.disk);
    EXPECT_EQ(output.directoryOffset, 0u);
    EXPECT_EQ(output.diskEntries, input.entries);
    EXPECT_EQ(output.entries, input.entries);
    // The part where the directory began ends there; no part follows the last one.
    char part[16];
    std::snprintf(part, sizeof part, ".z%02u", input.directoryDisk + 1);
    EXPECT_EQ(fs::file_size(program + part), input.directoryOffset);
    std::snprintf(part, sizeof part, ".z%02u", output.disk + 2);
    EXPECT_FALSE(fs::exists(program + part));

    ProcessResult r = run(program, {"-test"}, dir->file("moved/test"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST_F(SplitSets, TheLastPartIsFoundUnderEachOfItsNames) {
    const std::string program = makeSet("small.zip", "64k", "names");
    struct Case {
        const char* program;
        const char* middle;
        const char* last;
    };
    const Case cases[] = {
        {"app", "app.z%02u", "app.zip"},                    // ".zip" appended
        {"setup.run", "setup.run.z%02u", "setup.run.zip"},  // ".zip" appended to a name with an extension
        {"setup.run", "setup.z%02u", "setup.zip"},          // the extension replaced
        {"setup.exe", "setup.z%02u", "setup.exe.zip"},      // ".zip" after ".exe"
        {"SETUP.EXE", "SETUP.z%02u", "SETUP.zip"},          // ".EXE" replaced
        {"app", "app.zip.z%02u", "app.zip"},                // middle parts after the companion's name
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.middle + " " + c.last);
        std::string target = dir->file("names/" + std::to_string(++n));
        std::string renamed = copySet(program, target, c.program, c.middle, c.last);
        ProcessResult r = run(renamed, {"-test"}, target + "/test");
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("Testing: span.bin"), std::string::npos);
    }
}

// The last part is the companion that was found, under whichever name form: entries whose bytes lie on it
// test and extract when it is named after the program less its extension (`setup.run`, `setup.zip`).
TEST_F(SplitSets, EntriesOnTheLastPartAreReadFromTheCompanionFound) {
    const std::string program = makeSet("whole.zip", "1m", "companion");
    // The set must hold entry data on its last part, before the directory, or the part is never opened
    // by number.
    ASSERT_GT(endFacts(readFile(program + ".zip")).directoryOffset, 0u);
    const auto reference = describeTree(dir->file("reference"));
    struct Case {
        const char* program;
        const char* middle;
        const char* last;
    };
    const Case cases[] = {
        {"setup.run", "setup.z%02u", "setup.zip"},          // the extension replaced
        {"setup.run", "setup.run.z%02u", "setup.run.zip"},  // ".zip" appended
        {"SETUP.EXE", "SETUP.z%02u", "SETUP.zip"},          // ".EXE" replaced
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.middle + " " + c.last);
        const std::string target = dir->file("companion/" + std::to_string(++n));
        const std::string renamed = copySet(program, target, c.program, c.middle, c.last);
        ProcessResult tested = run(renamed, {"-test"}, target + "/test");
        EXPECT_EQ(tested.exitStatus, 0) << tested.err;
        EXPECT_EQ(tested.err, "");
        ProcessResult extracted = run(renamed, {"-directories"}, target + "/out");
        EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
        EXPECT_TRUE(describeTree(target + "/out") == reference) << "the extracted tree differs from unzip's";
    }
}

// A missing middle part: the name probing ends at the last part's name and reads that part in its place.
// Whatever it then finds, no entry with bytes on the missing part passes as good.
TEST_F(SplitSets, AMissingMiddlePartNeverPassesAsGood) {
    const std::string program = makeSet("small.zip", "64k", "missing");
    for (const char* part : {".z02", ".z03"}) {
        SCOPED_TRACE(part);
        std::string target = dir->file(std::string("missing/") + (part + 1));
        std::string copy = copySet(program, target, "app", "app.z%02u", "app.zip");
        fs::remove(copy + part);
        ProcessResult r = run(copy, {"-test"}, target + "/test");
        EXPECT_EQ(r.signal, 0);
        if (r.exitStatus == 1) {
            EXPECT_NE(r.err.find("(W4)"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exitStatus, 47) << r.err;  // Z154
            EXPECT_NE(r.err.find("(Z154) Local header corrupt or not found"), std::string::npos) << r.err;
        }
        std::size_t line = r.out.find("span.bin");
        if (line != std::string::npos) {
            std::string status = r.out.substr(line, r.out.find('\n', line) - line);
            EXPECT_EQ(status.find("OK"), std::string::npos) << status;
        }
    }
}

TEST_F(SplitSets, APartUnderNoNameEndsWithE13) {
    // The last part was found under the replaced extension, which the part probing does not try; with
    // part 2 missing, no name is left for it.
    const std::string program = makeSet("small.zip", "64k", "nowhere");
    std::string renamed = copySet(program, dir->file("nowhere/set"), "setup.run", "setup.z%02u", "setup.zip");
    fs::remove(dir->file("nowhere/set/setup.z02"));
    ProcessResult r = run(renamed, {"-test"}, dir->file("nowhere/test"));
    EXPECT_EQ(r.exitStatus, 13);
    EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E13) Can't open .ZIP file: " + renamed + "\r\n");
}

TEST_F(SplitSets, ALastPartShorterThanAnEndRecordEndsWithZ151) {
    const std::string program = makeSet("small.zip", "64k", "short");
    writeFile(program + ".zip", std::string(21, 'x'));
    ProcessResult r = run(program, {"-test"}, dir->file("short/test"));
    EXPECT_EQ(r.exitStatus, 44);
    EXPECT_NE(r.err.find("(Z151) File too small for valid .ZIP data  \n"), std::string::npos) << r.err;
}

// Joined by hand without moving the directory: the stub reads it from the last part only, where no central
// header stands at its offset.
TEST_F(SplitSets, ADirectoryStartingOnAnEarlierPartEndsWithZ150) {
    makeSet("small.zip", "64k", "early");
    const std::string in = dir->file("early/in/set");
    ASSERT_LT(endFacts(readFile(in + ".zip")).directoryDisk, endFacts(readFile(in + ".zip")).disk);
    const std::string program = dir->file("early/hand/app");
    fs::create_directories(dir->file("early/hand"));
    writeFile(program, readFile(stubUnderTest()) + readFile(in + ".z01"));
    fs::permissions(program, fs::perms::owner_all);
    for (int part = 2; fs::exists(in + ".z0" + std::to_string(part)); ++part)
        fs::copy_file(in + ".z0" + std::to_string(part), program + ".z0" + std::to_string(part));
    fs::copy_file(in + ".zip", program + ".zip");
    ProcessResult r = run(program, {"-test"}, dir->file("early/test"));
    EXPECT_EQ(r.exitStatus, 43);
    EXPECT_NE(r.err.find("(Z150) Error Reading .ZIP file  \n"), std::string::npos) << r.err;
}

// Entries are compared by part and offset: two entries of the small set at one place of their part end the
// run with Z154 before any is tested, while the sound set (entries at the same offset of different parts,
// data running on into the next part) tests as above.
TEST_F(SplitSets, TwoEntriesAtOnePlaceOfAPartEndWithZ154) {
    using namespace zipfx;
    const std::string program = makeSet("small.zip", "64k", "overlap");
    std::string last = readFile(program + ".zip");
    const Layout at = parse(last);
    // The entry stored last, and another of its part: every other entry comes before them.
    auto place = [&](std::size_t i) {
        return le(last, at.central[i] + CEN_DISK_START, 2) << 32 | le(last, at.central[i] + CEN_LOCAL_OFFSET, 4);
    };
    std::size_t second = 0;
    for (std::size_t i = 1; i < at.central.size(); ++i)
        if (place(i) > place(second)) second = i;
    std::size_t first = at.central.size();
    for (std::size_t i = 0; i < at.central.size(); ++i)
        if (i != second && place(i) >> 32 == place(second) >> 32 && le(last, at.central[i] + CEN_COMPRESSED, 4) != 0)
            first = i;
    ASSERT_LT(first, at.central.size());
    ASSERT_LT(second, at.central.size());
    putLe(last, at.central[second] + CEN_LOCAL_OFFSET, 4, le(last, at.central[first] + CEN_LOCAL_OFFSET, 4));
    writeFile(program + ".zip", last);
    ProcessResult r = run(program, {"-test"}, dir->file("overlap/test"));
    EXPECT_EQ(r.exitStatus, 47);
    EXPECT_EQ(r.err, Z154);
    EXPECT_EQ(r.out.find("Testing:"), std::string::npos) << r.out;
}

}  // namespace
