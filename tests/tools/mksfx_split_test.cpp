// tavro-mksfx on split sets: the part names it writes beside OUTPUT, the offsets it moves, the directory it
// moves into the last part, sets from zip -s and from --split, and the sets it refuses without leaving files.
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zip_format;
using zipfx::le;
using zipfx::mustRun;

// 600 small stored files with long names: zip -s 64k puts the directory over two parts and records one
// local header that it moved to the next part at the end of the part before.
void makeManyNames(const TempDir& dir) {
    fs::create_directories(dir.file("tree"));
    fs::create_directories(dir.file("in"));
    for (int i = 1; i <= 600; ++i)
        writeFile(dir.file("tree/file_" + std::to_string(1000 + i) + "_" + std::string(100, 'n') + ".txt"), "xxx");
    mustRun({"zip", "-q", "-X", "-r", "../whole.zip", "."}, {.cwd = dir.file("tree")});
}

// The parts of a set by disk number: the first, then those named BASE.z02 ... (input names: BASE.z100 ...;
// output names: BASE.100 ...) until one is missing, then BASE.zip.
std::vector<std::string> setParts(const std::string& base, bool inputNames, const std::string& firstPart) {
    std::vector<std::string> parts = {readFile(firstPart)};
    for (unsigned part = 2;; ++part) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, inputNames || part < 100 ? ".z%02u" : ".%03u", part);
        if (!fs::exists(base + suffix)) break;
        parts.push_back(readFile(base + suffix));
    }
    parts.push_back(readFile(base + ".zip"));
    return parts;
}

struct Header {
    std::uint32_t disk, offset;
};
// The directory of a set whose last part holds all of it, as (disk, local header offset) pairs.
std::vector<Header> headers(const std::string& last) {
    const zipfx::Layout layout = zipfx::parse(last);
    std::vector<Header> found;
    for (std::size_t i = 0; i < layout.central.size(); ++i)
        found.push_back({static_cast<std::uint32_t>(le(last, layout.central[i] + CEN_DISK_START, 2)),
                         static_cast<std::uint32_t>(layout.local[i])});
    return found;
}

TEST(MksfxSplit, PartsBesideTheOutputWithOffsetsThatPointAtTheirLocalHeaders) {
    TempDir dir;
    makeManyNames(dir);
    writeFile(dir.file("stub"), zipfx::fakeStub());
    mustRun({"zip", "-q", "-s", "64k", "whole.zip", "--out", "in/set.zip"}, {.cwd = dir.path()});
    const std::vector<std::string> input = setParts(dir.file("in/set"), true, dir.file("in/set.z01"));
    // The input has the two features the builder must deal with.
    const std::string& inputLast = input.back();
    std::size_t inputEnd = inputLast.rfind(le32(zipSignature(END_RECORD_KIND)));
    const std::uint64_t directoryDisk = le(inputLast, inputEnd + END_DIR_DISK, 2);
    ASSERT_LT(directoryDisk, le(inputLast, inputEnd + END_DISK, 2)) << "the input's directory starts on its last part";
    std::string directory = input[directoryDisk].substr(le(inputLast, inputEnd + END_DIR_OFFSET, 4));
    for (std::size_t disk = directoryDisk + 1; disk + 1 < input.size(); ++disk) directory += input[disk];
    directory += inputLast.substr(0, inputEnd);
    bool atAPartEnd = false;
    for (std::size_t pos = 0; pos + CENTRAL_HEADER_SIZE <= directory.size();
         pos += CENTRAL_HEADER_SIZE + le(directory, pos + CEN_NAME_LENGTH, 2)) {
        ASSERT_EQ(le(directory, pos, SIGNATURE_SIZE), zipSignature(CENTRAL_HEADER_KIND));
        atAPartEnd = atAPartEnd || le(directory, pos + CEN_LOCAL_OFFSET, 4) ==
                                       input.at(le(directory, pos + CEN_DISK_START, 2)).size();
    }
    ASSERT_TRUE(atAPartEnd) << "no local header recorded at the end of the part before it";

    for (const char* output : {"setup.exe", "app"}) {
        SCOPED_TRACE(output);
        ProcessResult r = runMksfx({"--stub", "stub", "in/set.zip", output}, {.cwd = dir.path()});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string base = std::string(output) == "setup.exe" ? "setup" : "app";
        std::vector<std::string> parts = setParts(dir.file(base), false, dir.file(output));
        // Part 1 is the stub, then the first input part unchanged.
        const std::string stub = zipfx::fakeStub();
        EXPECT_TRUE(parts[0].compare(0, stub.size(), stub) == 0);
        EXPECT_TRUE(parts[0].substr(stub.size()) == input[0]);
        // Every header points at a local header on its part; those on part 1 count the stub.
        std::vector<Header> found = headers(parts.back());
        EXPECT_EQ(found.size(), 600u);
        for (const Header& h : found) {
            ASSERT_LT(h.disk, parts.size());
            ASSERT_LE(std::size_t{h.offset} + 4, parts[h.disk].size()) << "disk " << h.disk;
            EXPECT_EQ(le(parts[h.disk], h.offset, SIGNATURE_SIZE), zipSignature(LOCAL_HEADER_KIND))
                << "disk " << h.disk << " offset " << h.offset;
        }
        EXPECT_EQ(fs::status(dir.file(base + ".z02")).permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_NE(fs::status(dir.file(output)).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
}

TEST(MksfxSplit, SplitCutsAWholeArchiveIntoASet) {
    TempDir dir;
    makeManyNames(dir);
    fs::create_directories(dir.file("scratch"));
    const ProcessOptions scratch = {.cwd = dir.path(), .env = {{"TMPDIR", dir.file("scratch")}}};
    ProcessResult r = runMksfx({"--split", "64k", "whole.zip", "stuff-sfx"}, scratch);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("stuff-sfx.z02")));
    EXPECT_TRUE(fs::exists(dir.file("stuff-sfx.zip")));
    EXPECT_TRUE(fs::is_empty(dir.file("scratch"))) << "the scratch set was left behind";
    fs::create_directories(dir.file("out"));
    ProcessResult run = runProcess({dir.file("stuff-sfx"), "-test"}, {.cwd = dir.file("out")});
    EXPECT_EQ(run.exitStatus, 0) << run.err;

    // An archive small enough for one part makes one file.
    r = runMksfx({"--split", "1g", "whole.zip", "single"}, scratch);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("single.zip")));
    EXPECT_TRUE(fs::is_empty(dir.file("scratch")));
}

std::set<std::string> listing(const std::string& path) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path)) names.insert(fs::relative(e.path(), path).string());
    return names;
}

// whole.zip made to say that it is the last part of a set of two: its end record names disk 1 (or, in the
// Zip64 form, holds the mark and leaves the number to the Zip64 end record and its locator).
void nameSecondDisk(const TempDir& dir, bool zip64) {
    std::string whole = readFile(dir.file("whole.zip"));
    const std::size_t end = whole.rfind(le32(zipSignature(END_RECORD_KIND)));
    zipfx::putLe(whole, end + END_DISK, 2, 1);
    writeFile(dir.file("whole.zip"), zip64 ? zipfx::zip64Form(whole, true) : whole);
}

TEST(MksfxSplit, RefusesWithOneLineAndLeavesNoFiles) {
    struct Case {
        const char* name;
        void (*damage)(const TempDir&);
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {"a middle part missing",
         [](const TempDir& d) { fs::remove(d.file("in/set.z02")); },
         {"in/set.zip", "out"},
         "in/set.z02: No such file"},
        {"a first part without the split marker",
         [](const TempDir& d) {
             std::string first = readFile(d.file("in/set.z01"));
             first[2] = 'X';
             writeFile(d.file("in/set.z01"), first);
         },
         {"in/set.zip", "out"},
         "does not begin with the split marker"},
        {"the last part not named .zip",
         [](const TempDir& d) { fs::rename(d.file("in/set.zip"), d.file("in/set.last")); },
         {"in/set.last", "out"},
         "must be named NAME.zip"},
        {"an output whose last part would be itself", [](const TempDir&) {}, {"in/set.zip", "out.zip"}, "own name"},
        {"a part size zip refuses",
         [](const TempDir&) {},
         {"--split", "1k", "whole.zip", "out"},
         "whole.zip: zip -s 1k failed (exit status 16): zip error: Invalid command arguments (minimum split size"},
        {"--split of a missing archive",
         [](const TempDir&) {},
         {"--split", "64k", "none.zip", "out"},
         "none.zip: No such file"},
        {"--split whose last part would replace the archive",
         [](const TempDir&) {},
         {"--split", "64k", "whole.zip", "whole"},
         "the output part whole.zip would replace it"},
        {"parts that would replace the input's", [](const TempDir&) {}, {"in/set.zip", "in/set"}, "would replace it"},
        // zip -s would ask for the missing first part on its empty input for ever.
        {"--split of the last part of a set",
         [](const TempDir& d) { nameSecondDisk(d, false); },
         {"--split", "64k", "whole.zip", "out"},
         "whole.zip: --split takes a whole archive, and this one is part of a split set"},
        {"--split of the last part of a Zip64 set",
         [](const TempDir& d) { nameSecondDisk(d, true); },
         {"--split", "64k", "whole.zip", "out"},
         "whole.zip: --split takes a whole archive, and this one is part of a split set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeManyNames(dir);
        mustRun({"zip", "-q", "-s", "64k", "whole.zip", "--out", "in/set.zip"}, {.cwd = dir.path()});
        writeFile(dir.file("stub"), zipfx::fakeStub());
        fs::create_directories(dir.file("scratch"));
        c.damage(dir);
        std::set<std::string> before = listing(dir.path());
        std::vector<std::string> args = {"--stub", "stub"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r =
            runMksfx(args, {.cwd = dir.path(), .env = {{"TMPDIR", dir.file("scratch")}}, .timeoutSeconds = 120});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(listing(dir.path()), before);
    }
}

}  // namespace
