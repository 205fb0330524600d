// tavro-mksfx on split sets: the part names it writes beside OUTPUT, the offsets it moves, the directory it
// moves into the last part, sets from zip -s and from --split, and the sets it refuses without leaving files.
#include "extract/sfx_fixture.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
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
        // Without the integrity record, part 1 is the stub and the first input part.
        ProcessResult r = runMksfx({"--no-integrity", "--stub", "stub", "in/set.zip", output}, {.cwd = dir.path()});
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

// A few MB that deflate cannot shrink, so that the entries are stored and run on over many parts: one large
// file, a subdirectory of files from empty to 60 KB, and a text.
std::string makeIncompressibleTree(const TempDir& dir) {
    const std::string tree = dir.directory("tree");
    std::uint32_t x = 2024;
    auto noise = [&x](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        return bytes;
    };
    writeFile(tree + "/big.bin", noise(3'000'000));
    fs::create_directories(tree + "/sub/empty dir");
    for (int i = 0; i < 40; ++i) writeFile(tree + "/sub/file" + std::to_string(i), noise((i * 7919u) % 60'000));
    writeFile(tree + "/a.txt", "hello\n");
    return tree;
}

// A --split size that holds the stub under test in part 1 with `room` bytes to spare: at least 1m.
std::pair<std::string, std::uint64_t> sizeAfterStub(std::uint64_t room) {
    const std::uint64_t kib = (fs::file_size(stubUnderTest()) + room + 1023) / 1024;
    if (kib <= 1024) return {"1m", 1 << 20};
    return {std::to_string(kib) + "k", kib * 1024};
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start && ::access((dirs.substr(start, colon - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = colon + 1;
    }
    return false;
}

TEST(MksfxSplit, SplitWritesPartsOfAtMostTheSizeWithTheStubInPartOneAndNoZip) {
    struct Case {
        const char* name;
        bool realStub;  // else a stand-in stub, which nothing runs, and small parts
        std::pair<std::string, std::uint64_t> size;
        std::vector<std::string> options;
        const char* runShows;
    };
    const Case cases[] = {
        {"the stub and a part size of 1m or more", true, sizeAfterStub(64 << 10), {}, "big.bin"},
        {"authenticity marks on a set",
         true,
         sizeAfterStub(64 << 10),
         {"--authenticity", "ACME 1.0", "--serial", "77"},
         "Authenticity verified, serial"},
        {"64k parts, and more than 99 of them", false, {"64k", 64 << 10}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string tree = makeIncompressibleTree(dir);
        if (!c.realStub) writeFile(tree + "/more.bin", std::string(3'500'000, 'z') + readFile(tree + "/big.bin"));
        if (!c.realStub) mustRun({"zip", "-q", "-0", "-r", "../whole.zip", "."}, {.cwd = tree});
        writeFile(dir.file("stub"), zipfx::fakeStub());
        dir.directory("out");
        dir.directory("scratch");
        // The builder finds no zip on this PATH.
        std::vector<std::string> args = c.options;
        if (!c.realStub) args.insert(args.end(), {"--stub", "stub"});
        args.insert(args.end(), {"--split", c.size.first, c.realStub ? "tree" : "whole.zip", "out/app"});
        ProcessResult r = runMksfx(
            args, {.cwd = dir.path(), .env = {{"PATH", dir.directory("no-zip")}, {"TMPDIR", dir.file("scratch")}}});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_empty(dir.file("scratch"))) << "the scratch tree was left behind";

        const std::vector<std::string> parts = setParts(dir.file("out/app"), false, dir.file("out/app"));
        EXPECT_GE(parts.size(), c.realStub ? 3u : 100u);
        for (std::size_t disk = 0; disk < parts.size(); ++disk) EXPECT_LE(parts[disk].size(), c.size.second) << disk;
        EXPECT_TRUE(parts[0].starts_with(c.realStub ? readFile(stubUnderTest()) : zipfx::fakeStub()));
        // Every local header stands whole in the part its central header names.
        for (const Header& h : headers(parts.back())) {
            ASSERT_LT(h.disk, parts.size());
            const std::string& part = parts[h.disk];
            ASSERT_LE(std::size_t{h.offset} + LOCAL_HEADER_SIZE, part.size()) << "disk " << h.disk;
            EXPECT_EQ(le(part, h.offset, SIGNATURE_SIZE), zipSignature(LOCAL_HEADER_KIND)) << "disk " << h.disk;
            EXPECT_LE(h.offset + LOCAL_HEADER_SIZE + le(part, h.offset + LOC_NAME_LENGTH, 2) +
                          le(part, h.offset + LOC_EXTRA_LENGTH, 2),
                      part.size())
                << "disk " << h.disk << " offset " << h.offset;
        }
        // 7-Zip reads the set when the parts also go by the names zip -s gives them: app.z01, app.z100.
        if (onPath("7zz")) {
            fs::create_symlink("app", dir.file("out/app.z01"));
            for (std::size_t part = 100; part < parts.size(); ++part)
                fs::create_symlink("app." + std::to_string(part), dir.file("out/app.z" + std::to_string(part)));
            ProcessResult seven = runProcess({"7zz", "t", "app.zip"}, {.cwd = dir.file("out")});
            EXPECT_EQ(seven.exitStatus, 0) << seven.out << seven.err;
            EXPECT_NE(seven.out.find("Everything is Ok"), std::string::npos) << seven.out;
            for (const auto& e : fs::directory_iterator(dir.file("out")))
                if (fs::is_symlink(e.symlink_status())) fs::remove(e.path());
        }
        if (!c.realStub) continue;
        ProcessResult test = runSfx(dir.file("out/app"), {"-test"}, dir.path());
        EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
        EXPECT_NE(test.out.find(c.runShows), std::string::npos) << test.out;
        ProcessResult extract = runSfx(dir.file("out/app"), {"-dir", "x/"}, dir.path());
        EXPECT_EQ(extract.exitStatus, 0) << extract.out << extract.err;
        EXPECT_TRUE(describeTree(dir.file("x")) == describeTree(tree)) << "the extracted tree differs";
    }
}

TEST(MksfxSplit, AnArchiveThatFitsOnePartMakesOneFile) {
    TempDir dir;
    makeManyNames(dir);
    fs::create_directories(dir.file("scratch"));
    ProcessResult r = runMksfx({"--split", "1g", "whole.zip", "single"},
                               {.cwd = dir.path(), .env = {{"TMPDIR", dir.file("scratch")}}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("single.zip")));
    EXPECT_TRUE(fs::is_empty(dir.file("scratch")));
    ProcessResult run = runSfx(dir.file("single"), {"-test"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

TEST(MksfxSplit, RefusesAPartSizeItCannotTake) {
    struct Case {
        const char* size;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"64x", 2, "--split needs a part size such as 64k, 50m or 2g (at most 4g)"},
        {"0", 2, "--split needs a part size such as"},
        {"k", 2, "--split needs a part size such as"},
        {"5g", 2, "--split needs a part size such as"},
        {"-1m", 2, "--split needs a part size such as"},
        {"4k", 1,
         "out: --split 4k (4,096 bytes) is too small: part 1 holds the program with its configuration block (4,166 "
         "bytes)"},
        // The 600 central headers take some 100 KB, and the stub reads them from the last part.
        {"64k", 1, "out: --split 64k (65,536 bytes) is too small: the central directory and the end records ("},
    };
    TempDir dir;
    makeManyNames(dir);
    writeFile(dir.file("stub"), zipfx::fakeStub());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ProcessResult r = runMksfx({"--stub", "stub", "--split", c.size, "whole.zip", "out"}, {.cwd = dir.path()});
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("out")));
    }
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
        {"--split of a missing archive",
         [](const TempDir&) {},
         {"--split", "64k", "none.zip", "out"},
         "none.zip: No such file"},
        {"--split whose last part would replace the archive",
         [](const TempDir&) {},
         {"--split", "128k", "whole.zip", "whole"},
         "the output part whole.zip would replace it"},
        // Renamed onto it, the last part would fail after part 1 was in place.
        {"--split whose last part's name is a directory's",
         [](const TempDir& d) { fs::create_directories(d.file("out.zip")); },
         {"--split", "128k", "whole.zip", "out"},
         "out.zip: a directory has the name of an output part"},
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
