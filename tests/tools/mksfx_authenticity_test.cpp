// tavro-mksfx --authenticity: what marking changes in an archive made by Info-ZIP zip (the marks and one
// record, nothing else), the serial it derives, and the archives and arguments it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace zipfx;

// A tree zipped with its extra fields (zip's time and owner blocks stay in the last entry's field).
std::string zipTree(const TempDir& dir, const std::string& name, const std::string& content) {
    fs::create_directories(dir.file("tree/sub"));
    writeFile(dir.file("tree/sub/a.txt"), content);
    writeFile(dir.file("tree/z.sh"), "#!/bin/sh\n");
    // Mode 0741, which the test expects to find unchanged in the central header's fixed fields.
    fs::permissions(dir.file("tree/z.sh"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    // zip runs inside tree, so the entries are stored as sub/..., then z.sh last.
    ProcessResult r = runProcess({"zip", "-q", "-r", dir.file(name), "sub", "z.sh"}, {.cwd = dir.file("tree")});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return dir.file(name);
}

TEST(MksfxAuthenticity, OnlyTheMarksAndOneRecordChange) {
    TempDir dir;
    std::string zip = zipTree(dir, "in.zip", "alpha\n");
    // A 4096-byte stub, so every offset in the output is the archive's offset plus 4096.
    std::string stub(4096, 's');
    writeFile(dir.file("stub"), stub);
    // Without the integrity record, the output is the stub and the archive with its marks.
    ProcessResult r = runMksfx({"--no-integrity", "--stub", dir.file("stub"), "--authenticity", "Text",
                                "--authenticity-note=Note!", zip, dir.file("out")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string in = readFile(zip), out = readFile(dir.file("out"));
    const std::size_t recordSize = 4 + 12 + 5 + 5;  // block header, fixed words, "Text" NUL, "Note!"
    // The output grows by the stub and the 26-byte record only.
    ASSERT_EQ(out.size(), stub.size() + in.size() + recordSize);

    Layout before = parse(in), after = parse(out);
    ASSERT_EQ(after.central.size(), before.central.size());
    // The central directory's offset: everything before it, the local headers and data, must come
    // through byte for byte right after the stub.
    std::size_t directory = le(in, before.endRecord + END_DIR_OFFSET, 4);
    EXPECT_TRUE(out.compare(stub.size(), directory, in, 0, directory) == 0) << "the entries are copied unchanged";
    for (std::size_t i = 0; i < before.central.size(); ++i) {
        SCOPED_TRACE(before.names[i]);
        std::size_t b = before.central[i], a = after.central[i];
        bool last = i + 1 == before.central.size();
        // The mark is bit value 2 of the internal attributes, set on every central header.
        EXPECT_EQ(le(out, a + CEN_INTERNAL, 2), le(in, b + CEN_INTERNAL, 2) | 2);
        EXPECT_EQ(le(out, a + CEN_LOCAL_OFFSET, 4), le(in, b + CEN_LOCAL_OFFSET, 4) + stub.size());
        // Only the last entry's extra field grows, by the 26 bytes of the record.
        EXPECT_EQ(le(out, a + CEN_EXTRA_LENGTH, 2), le(in, b + CEN_EXTRA_LENGTH, 2) + (last ? recordSize : 0));
        // Every other fixed field, the host system and the file mode among them, stays as it was.
        auto otherFields = [](std::string header) {
            // The three changed fields are zeroed in both copies, so the rest of the fixed part,
            // up to the name, must match exactly.
            for (std::size_t field : {CEN_EXTRA_LENGTH, CEN_INTERNAL}) putLe(header, field, 2, 0);
            putLe(header, CEN_LOCAL_OFFSET, 4, 0);
            return header;
        };
        EXPECT_EQ(otherFields(out.substr(a, CEN_NAME)), otherFields(in.substr(b, CEN_NAME)));
        // The old name and extra field lengths; with the record cut out, the new tail must equal
        // the old one.
        std::size_t nameAndExtra = le(in, b + CEN_NAME_LENGTH, 2) + le(in, b + CEN_EXTRA_LENGTH, 2);
        std::string oldTail = in.substr(b + CEN_NAME, nameAndExtra);
        std::string newTail = out.substr(a + CEN_NAME, nameAndExtra + (last ? recordSize : 0));
        if (last) {
            // The record stands first in the extra field: tag 7 and its size, then the old blocks.
            std::size_t nameLength = le(in, b + CEN_NAME_LENGTH, 2);
            EXPECT_EQ(le(newTail, nameLength, 2), 7u);
            // The record's size field counts its data only: 26 - 4 = 22.
            EXPECT_EQ(le(newTail, nameLength + 2, 2), recordSize - 4);
            newTail.erase(nameLength, recordSize);
        }
        EXPECT_EQ(newTail, oldTail);
    }
    // The directory grows by the record's 26 bytes, and moves by the stub's 4096.
    EXPECT_EQ(le(out, after.endRecord + END_DIR_SIZE, 4), le(in, before.endRecord + END_DIR_SIZE, 4) + recordSize);
    EXPECT_EQ(le(out, after.endRecord + END_DIR_OFFSET, 4), directory + stub.size());

    // Info-ZIP unzip must test the marked file without error.
    ProcessResult test = runProcess({"unzip", "-t", dir.file("out")});
    EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
}

// Runs the file with -test and returns the 13 characters from "serial " on, such as "serial
// AAA000"; it returns empty when the line is missing, which fails the callers' size and equality
// checks.
std::string serialLine(const std::string& sfx) {
    ProcessResult r = runProcess({sfx, "-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::size_t at = r.out.find("serial ");
    return at == std::string::npos ? "" : r.out.substr(at, 13);
}

TEST(MksfxAuthenticity, TheSerialFollowsTheArchiveUnlessGiven) {
    TempDir dir;
    std::string one = zipTree(dir, "one.zip", "alpha\n");
    fs::remove_all(dir.file("tree"));
    std::string other = zipTree(dir, "other.zip", "bravo\n");
    // The same archive marked twice, and an archive differing only in a.txt's content.
    for (auto [zip, sfx] : {std::pair{one, "1"}, std::pair{one, "1again"}, std::pair{other, "2"}})
        ASSERT_EQ(runMksfx({"--authenticity", "T", zip, dir.file(sfx)}).exitStatus, 0);
    ASSERT_EQ(runMksfx({"--authenticity", "T", "--serial", "0", one, dir.file("serial0")}).exitStatus, 0);

    // Identical output from two runs shows that nothing that changes between runs goes into the
    // marking.
    EXPECT_EQ(readFile(dir.file("1")), readFile(dir.file("1again"))) << "the same archive marks the same";
    std::string serial = serialLine(dir.file("1"));
    EXPECT_EQ(serial.size(), 13u);
    EXPECT_NE(serialLine(dir.file("2")), serial);
    EXPECT_EQ(serialLine(dir.file("serial0")), "serial AAA000");
}

TEST(MksfxAuthenticity, RefusesWhatCannotBeMarked) {
    TempDir dir;
    std::string zip = zipTree(dir, "in.zip", "alpha\n");
    ASSERT_EQ(runMksfx({"--authenticity", "T", zip, dir.file("marked")}).exitStatus, 0);
    // Builds an archive from entry specs through sfxFromEntries and returns the path of the .zip
    // it leaves beside name.
    auto pythonZip = [&](const std::string& name, const std::vector<ZipEntrySpec>& entries) {
        sfxFromEntries(entries, dir.file(name));
        return dir.file(name) + ".zip";
    };
    ZipEntrySpec withRecord = dosEntry("r.txt", "r");
    // An entry that already carries an extra block of tag 7, with 20 bytes of data.
    withRecord.extra = extraBlock(7, std::string(20, 'r'));
    ZipEntrySpec ntfs = dosEntry("n.txt", "n");
    // Host system 10 in the made-by field, which marking refuses for the entry holding it.
    ntfs.hostSystem = 10;

    struct Case {
        const char* name;
        std::string archive;
        std::vector<std::string> options;
        int status;
        const char* message;
    } cases[] = {
        {"marked already", dir.file("marked"), {"--authenticity", "T"}, 1, "already holds an authenticity record"},
        {"a record of another maker", pythonZip("rec", {withRecord}), {"--authenticity", "T"}, 1, "already holds"},
        {"an NTFS-made entry",
         pythonZip("ntfs", {dosEntry("a", "a"), ntfs}),
         {"--authenticity", "T"},
         1,
         "entry 2 was made on host system 10"},
        {"no entries", pythonZip("empty", {}), {"--authenticity", "T"}, 1, "no entries to mark"},
        {"texts too long", zip, {"--authenticity", "T", "--authenticity-note", std::string(65500, 'n')}, 1, "too long"},
        {"an empty text", zip, {"--authenticity="}, 2, "not empty"},
        {"no text at all", zip, {"--authenticity"}, 2, "expected an archive"},
        {"a note alone", zip, {"--authenticity-note", "N"}, 2, "belong to --authenticity"},
        {"a serial alone", zip, {"--serial", "5"}, 2, "belong to --authenticity"},
        {"a serial past 32 bits", zip, {"--authenticity", "T", "--serial", "4294967296"}, 2, "from 0 to 4294967295"},
        {"a serial with letters", zip, {"--authenticity", "T", "--serial=12x"}, 2, "from 0 to 4294967295"},
        {"a negative serial", zip, {"--authenticity", "T", "--serial", "-1"}, 2, "from 0 to 4294967295"},
    };
    // Each case appends the archive and output names last; the statuses follow the cases, 1 for an
    // archive or text refused and 2 for arguments used wrongly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(c.archive);
        arguments.push_back(dir.file("out"));
        ProcessResult r = runMksfx(arguments);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No refusal may leave an output file behind.
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
}

}  // namespace
