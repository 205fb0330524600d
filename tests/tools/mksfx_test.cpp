// tavro-mksfx end to end: archives made by Info-ZIP zip at test time, checked with unzip and
// zip -A, and damaged archives that the builder must refuse without leaving files behind.
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using zipfx::le;
using zipfx::putLe;
using namespace zip_format;

struct ZipFacts {
    std::size_t endRecord = 0;
    std::uint32_t directoryOffset = 0;
    std::vector<std::size_t> centralHeaders;
};

// Reads a sound archive whose comment length the test knows, independently of the builder.
ZipFacts parseZip(const std::string& zip, std::size_t commentLength) {
    ZipFacts f;
    f.endRecord = zip.size() - END_RECORD_SIZE - commentLength;
    EXPECT_EQ(le(zip, f.endRecord, 4), zipSignature(END_RECORD_KIND));
    f.directoryOffset = le(zip, f.endRecord + END_DIR_OFFSET, 4);
    std::size_t pos = f.directoryOffset;
    for (std::uint32_t i = 0; i < le(zip, f.endRecord + END_ENTRIES, 2); ++i) {
        EXPECT_EQ(le(zip, pos, 4), zipSignature(CENTRAL_HEADER_KIND)) << "central header " << i;
        f.centralHeaders.push_back(pos);
        pos += CENTRAL_HEADER_SIZE + le(zip, pos + CEN_NAME_LENGTH, 2) + le(zip, pos + CEN_EXTRA_LENGTH, 2) +
               le(zip, pos + CEN_COMMENT_LENGTH, 2);
    }
    return f;
}

std::string mksfxPath() { return TAVRO_MKSFX_PATH; }

// A stub of odd length that looks like no ZIP record.
std::string testStub() {
    std::string stub(4097, '\0');
    for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 7);
    return stub;
}

// The output must be the stub, then the archive with every offset moved by the stub's length,
// and the moved offsets must point at the records they name.
void expectShiftedCopy(const std::string& stub, const std::string& zip, const std::string& output,
                       std::size_t commentLength) {
    ASSERT_EQ(output.size(), stub.size() + zip.size());
    ASSERT_TRUE(output.compare(0, stub.size(), stub) == 0) << "output does not start with the stub";
    std::string expected = zip;
    ZipFacts in = parseZip(zip, commentLength);
    auto shift = static_cast<std::uint32_t>(stub.size());
    for (std::size_t h : in.centralHeaders)
        putLe(expected, h + CEN_LOCAL_OFFSET, 4, le(zip, h + CEN_LOCAL_OFFSET, 4) + shift);
    putLe(expected, in.endRecord + END_DIR_OFFSET, 4, in.directoryOffset + shift);
    std::string tail = output.substr(stub.size());
    auto diff = std::mismatch(tail.begin(), tail.end(), expected.begin());
    EXPECT_TRUE(diff.first == tail.end()) << "first difference at archive byte " << (diff.first - tail.begin());

    ZipFacts out = parseZip(output, commentLength);
    EXPECT_EQ(out.directoryOffset, in.directoryOffset + shift);
    for (std::size_t h : out.centralHeaders)
        EXPECT_EQ(le(output, le(output, h + CEN_LOCAL_OFFSET, 4), 4), zipSignature(LOCAL_HEADER_KIND));
}

// unzip -t accepts the output, and zip -A finds nothing to adjust.
void expectZipToolsAgree(const TempDir& dir, const std::string& output) {
    ProcessResult test = runProcess({"unzip", "-t", output}, {.cwd = dir.path()});
    EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;

    std::string copy = dir.file("adjusted-copy");
    writeFile(copy, readFile(output));
    ProcessResult adjust = runProcess({"zip", "-A", copy}, {.cwd = dir.path()});
    EXPECT_EQ(adjust.exitStatus, 0) << adjust.out << adjust.err;
    EXPECT_TRUE(readFile(copy) == readFile(output)) << "zip -A changed the output";
}

// A small tree: compressible text, incompressible bytes, nested and empty directories.
void makeTree(const TempDir& dir) {
    fs::create_directories(dir.file("tree/docs/empty"));
    fs::create_directories(dir.file("tree/bin"));
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
    writeFile(dir.file("tree/docs/readme.txt"), text);
    std::string noise(20000, '\0');
    std::uint32_t seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    writeFile(dir.file("tree/bin/data.bin"), noise);
    writeFile(dir.file("tree/top.txt"), "top\n");
}

std::string makeZip(const TempDir& dir, const std::string& name, std::vector<std::string> flags,
                    const std::string& comment = "") {
    std::vector<std::string> argv = {"zip", "-q", "-r"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    if (!comment.empty()) argv.push_back("-z");
    argv.push_back(name);
    argv.push_back("tree");
    ProcessOptions opt{.cwd = dir.path()};
    if (!comment.empty()) opt.stdinData = comment;
    ProcessResult r = runProcess(argv, opt);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return dir.file(name);
}

ProcessResult runMksfx(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {mksfxPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {.cwd = dir.path()});
}

struct MadeArchive {
    const char* name;
    std::vector<std::string> zipFlags;
    const char* comment;  // as zip stores it: without the line end we feed it
};

TEST(Mksfx, OutputIsStubPlusArchiveWithMovedOffsetsThatZipToolsAccept) {
    const MadeArchive cases[] = {
        {"deflated with comment", {"-9"}, "archive comment, two words"},
        {"stored", {"-0"}, ""},
        {"deflated without directory entries", {"-D"}, ""},
    };
    for (const MadeArchive& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeTree(dir);
        std::string comment = c.comment;
        std::string zip = makeZip(dir, "in.zip", c.zipFlags, comment.empty() ? "" : comment + "\n");
        std::string stub = testStub();
        writeFile(dir.file("stub"), stub);

        // Without the integrity record (and the block that holds its item) the output is the stub and the archive.
        ProcessResult r = runMksfx(dir, {"--no-integrity", "--stub", "stub", "in.zip", "out"});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expectShiftedCopy(stub, readFile(zip), readFile(dir.file("out")), comment.size());
        expectZipToolsAgree(dir, dir.file("out"));

        struct stat st;
        ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
        mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);
    }
}

TEST(Mksfx, AcceptsAnArchiveThatAlreadyHasDataInFront) {
    // The builder's own output is such an archive: its offsets count from its own first byte.
    TempDir dir;
    makeTree(dir);
    makeZip(dir, "in.zip", {});
    writeFile(dir.file("stub"), testStub());
    ASSERT_EQ(runMksfx(dir, {"--no-integrity", "--stub", "stub", "in.zip", "first"}).exitStatus, 0);
    writeFile(dir.file("stub2"), "#!/bin/sh\nexit 0\n");

    ProcessResult r = runMksfx(dir, {"--no-integrity", "--stub=stub2", "first", "second"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    expectShiftedCopy(readFile(dir.file("stub2")), readFile(dir.file("first")), readFile(dir.file("second")), 0);
    expectZipToolsAgree(dir, dir.file("second"));
}

TEST(Mksfx, RefusesACommentThatHoldsTheEndRecordSignature) {
    // The stub takes the first end record it finds from the end of the file, so a comment holding a
    // false one ("xx" as its disk numbers) would be misread. (unzip itself is fooled by it.)
    TempDir dir;
    makeTree(dir);
    std::string comment = "see PK\x05\x06xxxxxxxxxxxxxxxxxx and more";
    makeZip(dir, "in.zip", {}, comment + "\n");
    writeFile(dir.file("stub"), testStub());

    ProcessResult r = runMksfx(dir, {"--stub", "stub", "in.zip", "out"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("comment contains an end-of-directory signature"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir.file("out")));
}

// The stubs the builder finds beside itself in the build tree: the portable one by default, the small one
// with --small. The sanitizer build has no portable stub, so there the default is refused by name.
TEST(Mksfx, ChoosesTheStubBesideItself) {
    struct Case {
        std::vector<std::string> options;
        const char* stub;
    };
    std::vector<Case> cases{{{"--small"}, TAVRO_SFX_PATH}};
#ifdef TAVRO_SFX_STATIC_PATH
    cases.push_back({{}, TAVRO_SFX_STATIC_PATH});
#else
    TempDir missing;
    makeTree(missing);
    makeZip(missing, "in.zip", {});
    ProcessResult refused = runMksfx(missing, {"in.zip", "out"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("cannot find the stub tavro-sfx-static"), std::string::npos) << refused.err;
    EXPECT_FALSE(fileExists(missing.file("out")));
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stub);
        TempDir dir;
        makeTree(dir);
        std::string zip = makeZip(dir, "in.zip", {});
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--no-integrity", "in.zip", "out"});
        ProcessResult r = runMksfx(dir, arguments);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        std::string stub = readFile(c.stub);
        ASSERT_GT(stub.size(), 0u);
        expectShiftedCopy(stub, readFile(zip), readFile(dir.file("out")), 0);
        expectZipToolsAgree(dir, dir.file("out"));
    }
}

// ---- Refusals ----

std::string patched(std::string zip, void (*patch)(std::string&, const ZipFacts&)) {
    ZipFacts f = parseZip(zip, 0);
    patch(zip, f);
    return zip;
}

std::string randomBytes() {
    std::string bytes(3000, '\0');
    std::uint32_t seed = 99;
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return bytes;
}

struct Refusal {
    const char* name;
    std::string (*archive)(const std::string& good);
    const char* reason;  // part of the one-line message
};

constexpr Refusal REFUSALS[] = {
    {"random bytes", [](const std::string&) { return randomBytes(); }, "not a ZIP archive"},
    {"empty file", [](const std::string&) { return std::string(); }, "not a ZIP archive"},
    {"Zip64 marks in the end record without a Zip64 end record",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) {
             putLe(z, f.endRecord + END_DISK_ENTRIES, 2, ZIP64_MARK_16);
             putLe(z, f.endRecord + END_ENTRIES, 2, ZIP64_MARK_16);
         });
     },
     "fewer headers"},
    {"Zip64 locator pointing at a local header",
     [](const std::string& g) {
         std::string locator(ZIP64_LOCATOR_SIZE, '\0');
         putLe(locator, 0, 4, zipSignature(ZIP64_LOCATOR_KIND));
         std::string z = g;
         return z.insert(z.size() - END_RECORD_SIZE, locator);
     },
     "no Zip64 end record where the Zip64 locator points"},
    {"end record on disk 1",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) { putLe(z, f.endRecord + END_DISK, 2, 1); });
     },
     "in.z01: No such file"},
    {"directory offset past the end",
     [](const std::string& g) {
         return patched(
             g, [](std::string& z, const ZipFacts& f) { putLe(z, f.endRecord + END_DIR_OFFSET, 4, 0x7FFFFFF0); });
     },
     "outside the archive"},
    {"data in front without moved offsets", [](const std::string& g) { return "junk" + g; }, "does not end where"},
    {"local header offset past the entries",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) {
             putLe(z, f.centralHeaders[1] + CEN_LOCAL_OFFSET, 4, 0x7FFFFFF0);
         });
     },
     "local header of entry 2 lies outside"},
    {"local header offset off by one",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) {
             std::size_t at = f.centralHeaders[1] + CEN_LOCAL_OFFSET;
             putLe(z, at, 4, le(z, at, 4) + 1);
         });
     },
     "no local header"},
    {"name length past the directory",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) {
             std::size_t at = f.centralHeaders[1] + CEN_NAME_LENGTH;
             putLe(z, at, 2, le(z, at, 2) + 100);
         });
     },
     "runs past the central directory"},
    {"more entries announced than stored",
     [](const std::string& g) {
         return patched(g, [](std::string& z, const ZipFacts& f) {
             putLe(z, f.endRecord + END_DISK_ENTRIES, 2, 3);
             putLe(z, f.endRecord + END_ENTRIES, 2, 3);
         });
     },
     "fewer headers"},
};

std::set<std::string> listing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

TEST(Mksfx, RefusesWithOneLineAndLeavesNoFiles) {
    TempDir fixtures;
    // Two small deflated entries, no comment: the archive the refusal cases damage.
    const std::string good = zipfx::twoSmallEntries(fixtures, "good.zip");
    for (const Refusal& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.zip"), c.archive(good));
        std::string stub = fixtures.file("stub");
        writeFile(stub, testStub());
        std::set<std::string> before = listing(dir);

        ProcessResult r = runMksfx(dir, {"--stub", stub, "in.zip", "out"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("tavro-mksfx: ") && r.err.ends_with("\n")) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listing(dir), before);
    }
}

}  // namespace
