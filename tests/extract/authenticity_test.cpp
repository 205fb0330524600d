// Authenticity verification end to end: archives made by Info-ZIP zip or by Python's zipfile, marked by
// tavro-mksfx --authenticity, then tested, extracted, tampered with, and hand-made records that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "extract/crc32.h"
#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace zipfx;

const std::string TEXT = "Made by the TAVRO tests";
const std::string NOTE = "line one\nline two";
// Serial 1234567 shows as BVM567; the report follows an empty line after the last entry.
const std::string REPORT =
    "\r\n\r\nAuthenticity verified, serial BVM567\r\nMade by the TAVRO tests\r\nline one\r\nline two\r\n";
// An extraction ends with one empty line more, after the report.
std::string reportAfter(bool extracting) { return extracting ? REPORT + "\r\n" : REPORT; }
const std::string W22 = "TAVRO: (W22) Warning! Authenticity Verification Failed!\r\n";
const std::string W23 = "TAVRO: (W23) Warning! Authenticity Verification Failed!\r\n";
const std::string W4 = "TAVRO: (W4) Warning! file fails CRC check ";

// Joins the stub and the archive that sfxFromTree or sfxFromEntries left beside sfxPath again, marked.
void markArchive(const std::string& sfxPath) {
    // Without the integrity record: the tests change marked entries and look for the verification's verdict.
    ProcessResult made =
        runProcess({TAVRO_MKSFX_PATH, "--stub", stubUnderTest(), "--no-integrity", "--authenticity", TEXT,
                    "--authenticity-note", NOTE, "--serial", "1234567", sfxPath + ".zip", sfxPath});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
}

std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts the status lines of the entries that reached their CRC check, and expects the mark on each. A
// directory entry under EXTRACT is made, not checked: its line has no verdict and no mark.
int markedStatusLines(const std::string& out) {
    int count = 0;
    for (const std::string& line : lines(out)) {
        bool status = line.rfind("Testing: ", 0) == 0 || line.find("Extracting: ") != std::string::npos ||
                      line.find("Inflating: ") != std::string::npos;
        if (!status || endsWith(line, "/  \r")) continue;
        ++count;
        EXPECT_TRUE(endsWith(line, " [v]\r")) << line;
    }
    return count;
}

uint32_t crcOf(const std::string& data) {
    return ~crc32Update(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0xFFFFFFFFu);
}

// Puts a new CRC where the stub compares it: the central header and the local header.
void setCrc(std::string& bytes, const Layout& at, std::size_t index, uint32_t crc) {
    putLe(bytes, at.central[index] + CEN_CRC, 4, crc);
    putLe(bytes, at.local[index] + LOC_CRC, 4, crc);
}

// The record, which the builder puts first in the last central header's extra field.
std::size_t recordData(const std::string& bytes, const Layout& at) {
    std::size_t extra = at.central.back() + CEN_NAME + le(bytes, at.central.back() + CEN_NAME_LENGTH, 2);
    EXPECT_EQ(le(bytes, extra, 2), 0x0007u);
    return extra + 4;
}

// The data check of DOS-made entries (internal attributes bit 2): the 16-bit sum and the XOR of the bytes
// in the external attributes, beside the file attributes.
uint32_t dataCheck(const std::string& data, uint32_t attributes) {
    uint32_t sum = 0, x = 0;
    for (unsigned char b : data) {
        sum = (sum + b) & 0xFFFF;
        x ^= b;
    }
    return x << 24 | sum << 8 | attributes;
}

// Text files are stored (-n .txt), so that their bytes can be changed; the script is deflated. The last
// entry of the directory, which carries the record, is run.sh.
class MarkedByTheBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree("docs"));
        writeFile(tree("a.txt"), "alpha\n");
        writeFile(tree("docs/b.txt"), "bravo\n");
        writeFile(tree("run.sh"), "#!/bin/sh\necho \"it runs, it runs, it runs\"\n");
        ASSERT_EQ(chmod(tree("run.sh").c_str(), 0755), 0);
        fs::create_directories(work());
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree(), {"-n", ".txt", "a.txt", "docs/", "docs/b.txt", "run.sh"}, sfx()));
        ASSERT_NO_FATAL_FAILURE(markArchive(sfx()));
        pristine_ = readFile(sfx());
    }

    std::string tree(const std::string& rel = "") const { return root_.file("tree/" + rel); }
    std::string work(const std::string& rel = "") const { return root_.file("work/" + rel); }
    std::string sfx() const { return root_.file("t.sfx"); }
    ProcessResult run(const std::vector<std::string>& arguments) { return runSfx(sfx(), arguments, work()); }

    TempDir root_;
    std::string pristine_;
};

TEST_F(MarkedByTheBuilder, TestAndExtractMarkEveryEntryAndReportTheRecord) {
    ProcessResult r = run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(markedStatusLines(r.out), 4);
    EXPECT_TRUE(endsWith(r.out, REPORT)) << visible(r.out);

    r = run({"-dir"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(markedStatusLines(r.out), 3);
    EXPECT_TRUE(endsWith(r.out, reportAfter(true))) << visible(r.out);
    struct stat st {};
    ASSERT_EQ(stat(work("run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u) << "the script keeps its execute bits";
    EXPECT_EQ(readFile(work("docs/b.txt")), "bravo\n");
}

TEST_F(MarkedByTheBuilder, EntriesPassedOverStillVerify) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-test", "a.txt"}, {"-test", "*.sh"}, {"-dir", "docs/*"}}) {
        SCOPED_TRACE(arguments.back());
        ProcessResult r = run(arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(endsWith(r.out, reportAfter(arguments.front() == "-dir"))) << visible(r.out);
    }
}

TEST_F(MarkedByTheBuilder, TamperingFailsTheVerification) {
    struct Case {
        const char* name;
        void (*patch)(std::string& bytes, const Layout& at);
        std::string err;
    } cases[] = {
        {"a data byte changed, its CRC fixed up",
         [](std::string& b, const Layout& at) {
             std::size_t i = at.entry("a.txt");
             b[at.dataOffset(b, i)] = 'A';
             setCrc(b, at, i, crcOf("Alpha\n"));
         },
         W23},
        {"a data byte changed: the CRC fails",
         [](std::string& b, const Layout& at) { b[at.dataOffset(b, at.entry("docs/b.txt"))] = 'B'; }, W4 + W23},
        {"a date changed",
         [](std::string& b, const Layout& at) {
             std::size_t c = at.central[at.entry("a.txt")];
             putLe(b, c + CEN_DATE, 2, le(b, c + CEN_DATE, 2) + 1);
         },
         W23},
        {"a mark removed",
         [](std::string& b, const Layout& at) { putLe(b, at.central[at.entry("docs/")] + CEN_INTERNAL, 2, 0); }, W23},
        {"the record's check word changed", [](std::string& b, const Layout& at) { b[recordData(b, at) + 5] ^= 0x40; },
         W23},
        {"the record's first text changed", [](std::string& b, const Layout& at) { b[recordData(b, at) + 12] ^= 0x01; },
         W23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = pristine_;
        c.patch(bytes, parse(bytes));
        writeFile(sfx(), bytes);
        ProcessResult r = run({"-test"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("Authenticity verified"), std::string::npos) << visible(r.out);
    }
}

// Walking the directory backwards, run.sh and its record come first; the question for docs/b.txt, which is
// there from the first run, is answered with Esc: the loop stops, and what it summed cannot open the record.
TEST_F(MarkedByTheBuilder, EscAtAnOverwriteQuestionVerifiesWhatWasSeen) {
    ASSERT_EQ(run({"-dir"}).exitStatus, 0);
    fs::remove(work("run.sh"));
    PtyOptions options;
    options.cwd = work();
    PtyResult r = runInPty({sfx(), "-dir", "-sort=-natural"}, {{"Overwrite", "\x1b"}}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << visible(r.err);
    EXPECT_TRUE(endsWith(r.err, W23)) << visible(r.err);
    EXPECT_NE(r.out.find("run.sh   [v]"), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.out.find("Authenticity verified"), std::string::npos) << visible(r.out);
}

// Records written by hand into the extra fields of Python's zipfile, never opened: only their count, their
// size and the marks decide.
TEST(AuthenticityRecords, MissingDoubleShortAndCutRecordsFail) {
    const std::string twelve(12, 'r');
    struct Case {
        const char* name;
        uint16_t internal;
        std::string firstExtra, secondExtra;
        std::string err;
    } cases[] = {
        {"no marks and no record", 0, "", "", ""},
        {"marks and no record", 2, "", "", W22},
        {"two records", 2, extraBlock(7, twelve), extraBlock(7, twelve), W22},
        {"two records in one field", 4, "", extraBlock(7, twelve) + extraBlock(7, twelve), W22},
        {"a record of 11 data bytes", 2, "", extraBlock(7, std::string(11, 'r')), W23},
        {"a record that does not open", 2, "", extraBlock(7, std::string(40, 'r')), W23},
        {"a record cut short by the end of its field", 2, "", le16(7) + le16(40) + twelve, W22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<ZipEntrySpec> entries = {dosEntry("a.txt", "alpha\n", 0x20), dosEntry("b.txt", "bravo\n", 0x20)};
        for (ZipEntrySpec& e : entries) e.internalAttributes = c.internal;
        entries[0].extra = c.firstExtra;
        entries[1].extra = c.secondExtra;
        // A data check that matches, so that only the records decide.
        if (c.internal & 4)
            for (ZipEntrySpec& e : entries) e.externalAttributes = dataCheck(e.data, 0x20);
        std::string sfxPath = dir.file("t.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries(entries, sfxPath));
        ProcessResult r = runSfx(sfxPath, {"-test"}, dir.path());
        EXPECT_EQ(r.exitStatus, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("Authenticity"), std::string::npos) << visible(r.out);
        EXPECT_EQ(r.out.find("[v]") != std::string::npos, c.internal != 0) << visible(r.out);
    }
}

const std::string README = "read me, read me, read me\n";
const std::string DATA = std::string("\x00\x01\xfe\xff binary \x80\x7f", 14) + std::string(300, '\xee');

// Hand-made archives with DOS-made entries that carry a data check (bit 2), a Unix-made script with bit 2
// (read as bit 1, its mode never compared) and an unmarked Unix file, marked by the builder.
std::vector<ZipEntrySpec> dataCheckedEntries() {
    ZipEntrySpec readme = dosEntry("readme.txt", README, dataCheck(README, 0x20));
    ZipEntrySpec data = dosEntry("data.bin", DATA, dataCheck(DATA, 0x21));
    ZipEntrySpec script = unixEntry("tool.sh", "#!/bin/sh\nexit 0\n", 0100755);
    ZipEntrySpec plain = unixEntry("plain.txt", "plain\n", 0100640);
    readme.internalAttributes = data.internalAttributes = script.internalAttributes = 4;
    return {readme, data, script, plain};
}

TEST(AuthenticityDataCheck, UnchangedEntriesVerifyAndKeepTheirModes) {
    TempDir dir;
    std::string sfxPath = dir.file("t.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(dataCheckedEntries(), sfxPath));
    ASSERT_NO_FATAL_FAILURE(markArchive(sfxPath));
    fs::create_directories(dir.file("out"));
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-test"}, {"-test", "data.bin"}, {"-test", "*.txt"}, {}}) {
        SCOPED_TRACE(arguments.empty() ? "extract" : arguments.back());
        ProcessResult r = runSfx(sfxPath, arguments, dir.file("out"));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(endsWith(r.out, reportAfter(arguments.empty()))) << visible(r.out);
    }
    EXPECT_EQ(readFile(dir.file("out/data.bin")), DATA);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("out/tool.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    ASSERT_EQ(stat(dir.file("out/plain.txt").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask) << "the mode of the entry, not the default one";
}

TEST(AuthenticityDataCheck, ADataByteThatDiffersFails) {
    TempDir dir;
    std::string sfxPath = dir.file("t.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(dataCheckedEntries(), sfxPath));
    ASSERT_NO_FATAL_FAILURE(markArchive(sfxPath));
    std::string bytes = readFile(sfxPath);
    Layout at = parse(bytes);
    std::size_t i = at.entry("readme.txt");
    std::string changed = README;
    changed[0] = 'R';
    bytes[at.dataOffset(bytes, i)] = 'R';
    setCrc(bytes, at, i, crcOf(changed));
    writeFile(sfxPath, bytes);
    ProcessResult r = runSfx(sfxPath, {"-test"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, W23);
}

// The builder sums the stored values; a stored check that the bytes do not give is found while the data is
// decoded, though every CRC matches.
TEST(AuthenticityDataCheck, AStoredCheckTheDataDoesNotGiveFails) {
    TempDir dir;
    std::vector<ZipEntrySpec> entries = dataCheckedEntries();
    entries[1].externalAttributes += 0x100;
    std::string sfxPath = dir.file("t.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(entries, sfxPath));
    ASSERT_NO_FATAL_FAILURE(markArchive(sfxPath));
    ProcessResult r = runSfx(sfxPath, {"-test"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, W23);
    EXPECT_EQ(markedStatusLines(r.out), 4);
    r = runSfx(sfxPath, {"-test", "readme.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << "passed over, the entry counts with what it states";
}

}  // namespace
