// Damaged and hostile archives: each ends with its own message and exit status, byte for byte, and
// never with a crash or a sanitizer report. The builder refuses most of these archives, so a sound
// self-extracting file is made and then patched.
#include "support/deflate_writer.h"
#include "support/stub_under_test.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

struct Damage {
    const char* name;
    void (*patch)(std::string& bytes, const Layout& at);
    const std::string& expectedErr;
    int status;
};

void bumpBy(std::string& b, std::size_t at, int width, std::uint32_t delta) {
    putLe(b, at, width, le(b, at, width) + delta);
}

const Damage DAMAGES[] = {
    {"no end record", [](std::string& b, const Layout& at) { b[at.endRecord + 3] = 0x07; }, Z152, 45},
    {"more entries announced than stored",
     [](std::string& b, const Layout& at) {
         putLe(b, at.endRecord + END_DISK_ENTRIES, 2, 3);
         putLe(b, at.endRecord + END_ENTRIES, 2, 3);
     },
     Z152, 45},
    {"directory offset names a local header",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_OFFSET, 4, at.local[0]); }, Z150, 43},
    {"directory offset past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_OFFSET, 4, 0x7FFFFFF0); }, Z153, 46},
    {"directory offset just before the end",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_OFFSET, 4, b.size() - 2); }, Z153, 46},
    {"Zip64 marks in the end record",
     [](std::string& b, const Layout& at) {
         putLe(b, at.endRecord + END_DISK_ENTRIES, 2, 0xFFFF);
         putLe(b, at.endRecord + END_ENTRIES, 2, 0xFFFF);
         putLe(b, at.endRecord + END_DIR_SIZE, 4, 0xFFFFFFFF);
         putLe(b, at.endRecord + END_DIR_OFFSET, 4, 0xFFFFFFFF);
     },
     Z153, 46},
    {"directory size past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_SIZE, 4, 0x7FFFFFF0); }, Z153, 46},
    {"directory size cuts the first header",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_SIZE, 4, 10); }, Z153, 46},
    {"65535 entries announced in a small file",
     [](std::string& b, const Layout& at) {
         putLe(b, at.endRecord + END_DISK_ENTRIES, 2, 0xFFFF);
         putLe(b, at.endRecord + END_ENTRIES, 2, 0xFFFF);
     },
     Z152, 45},
    {"entries announced in a directory of no bytes",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_SIZE, 4, 0); }, Z152, 45},
    {"directory size 0xFFFFFFFF",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_DIR_SIZE, 4, 0xFFFFFFFF); }, Z153, 46},
    {"comment length past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.endRecord + END_COMMENT_LENGTH, 2, 1000); }, Z153, 46},
    {"central name length past the directory",
     [](std::string& b, const Layout& at) { bumpBy(b, at.central[1] + CEN_NAME_LENGTH, 2, 1000); }, Z153, 46},
    {"central name length 65535",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_NAME_LENGTH, 2, 0xFFFF); }, Z153, 46},
    {"central comment length 65535",
     [](std::string& b, const Layout& at) { putLe(b, at.central[1] + CEN_COMMENT_LENGTH, 2, 0xFFFF); }, Z153, 46},
    {"central extra length past the directory",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_EXTRA_LENGTH, 2, 0xFFFF); }, Z153, 46},
    {"local header signature broken", [](std::string& b, const Layout& at) { b[at.local[1] + 2] = 'X'; }, Z154, 47},
    {"local CRC differs without a data descriptor",
     [](std::string& b, const Layout& at) { bumpBy(b, at.local[0] + LOC_CRC, 4, 1); }, Z154, 47},
    {"local header offset names its own central header",
     [](std::string& b, const Layout& at) { putLe(b, at.central[1] + CEN_LOCAL_OFFSET, 4, at.central[1]); }, Z154, 47},
    {"local header offset past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.central[1] + CEN_LOCAL_OFFSET, 4, 0x7FFFFFF0); }, Z153, 46},
    {"local header offset at the Zip64 mark",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_LOCAL_OFFSET, 4, 0xFFFFFFFF); }, Z153, 46},
    {"local header offset inside the end record",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_LOCAL_OFFSET, 4, b.size() - 10); }, Z153, 46},
    {"local extra length past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.local[1] + LOC_EXTRA_LENGTH, 2, 0xFFFF); }, Z153, 46},
    {"local name length puts the data past the end",
     [](std::string& b, const Layout& at) { putLe(b, at.local[1] + LOC_NAME_LENGTH, 2, 0xFFFF); }, Z153, 46},
    {"entry sizes past the end",
     [](std::string& b, const Layout& at) {
         putLe(b, at.central[1] + CEN_COMPRESSED, 4, 0x7FFFFFF0);
         putLe(b, at.central[1] + CEN_UNCOMPRESSED, 4, 0x7FFFFFF0);
     },
     Z153, 46},
    {"entry sizes at the Zip64 mark",
     [](std::string& b, const Layout& at) {
         putLe(b, at.central[0] + CEN_COMPRESSED, 4, 0xFFFFFFFF);
         putLe(b, at.central[0] + CEN_UNCOMPRESSED, 4, 0xFFFFFFFF);
     },
     Z153, 46},
};

class DamagedArchive : public SharedSfx<DamagedArchive> {
public:
    static Sfx* make() { return new Sfx({{"a.txt", "alpha\n"}, {"b.txt", "bravo bravo bravo\n"}}, {"-0"}); }
};

// Runs every damaged file of the table, through `wrapper` (a shell command line that ends by running "$0")
// when one is given. A run that never ends is stopped at a limit that only a hang reaches.
void runEveryDamage(const Sfx& sfx, const std::string& wrapper = "") {
    const std::string good = sfx.bytes();
    const Layout layout = parse(good);
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        std::string bytes = good;
        d.patch(bytes, layout);
        sfx.setBytes(bytes);
        ProcessOptions options{.cwd = sfx.workDir(), .timeoutSeconds = 60};
        ProcessResult r =
            wrapper.empty() ? sfx.run({}, options) : runProcess({"bash", "-c", wrapper, sfx.path()}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, d.status);
        EXPECT_EQ(r.err, d.expectedErr);
        EXPECT_NE(r.out.find("archive: " + sfx.path()), std::string::npos) << r.out;
        for (const auto& e : fs::directory_iterator(sfx.workDir())) fs::remove_all(e.path());
    }
    sfx.setBytes(good);
}

TEST_F(DamagedArchive, EndsWithItsFormatErrorAndStatus) { runEveryDamage(*sfx); }

// Counts, sizes and lengths that claim up to 4 GB never make the program ask for memory the file does not
// justify: within an address space of 64 MiB (the program needs under 8) each damaged file still ends
// with its own format error, never with an out-of-memory error or a crash.
TEST_F(DamagedArchive, EndsTheSameWayWithin64MiBOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit";
#endif
    const std::string limited = "ulimit -v 65536 && exec \"$0\"";
    ProcessResult sound = runProcess({"bash", "-c", limited, sfx->path()}, {.cwd = sfx->workDir()});
    EXPECT_EQ(sound.exitStatus, 0) << sound.err;
    for (const auto& e : fs::directory_iterator(sfx->workDir())) fs::remove_all(e.path());
    runEveryDamage(*sfx, limited);
}

TEST_F(DamagedArchive, SoundArchiveExtractsWithoutMessages) {
    // The baseline of the table above: the undamaged file extracts both entries.
    ProcessResult r = sfx->run({});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(sfx->workDir() + "/b.txt"), "bravo bravo bravo\n");
    fs::remove(sfx->workDir() + "/a.txt");
    fs::remove(sfx->workDir() + "/b.txt");
}

TEST_F(DamagedArchive, LocalCrcIsNotComparedUnderADataDescriptorFlag) {
    const std::string good = sfx->bytes();
    std::string bytes = good;
    const Layout at = parse(bytes);
    putLe(bytes, at.local[0] + LOC_CRC, 4, 0);
    putLe(bytes, at.local[0] + LOC_FLAGS, 2, 0x0008);
    sfx->setBytes(bytes);
    ProcessResult r = sfx->run({});
    sfx->setBytes(good);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(sfx->workDir() + "/a.txt"), "alpha\n");
    fs::remove(sfx->workDir() + "/a.txt");
    fs::remove(sfx->workDir() + "/b.txt");
}

TEST_F(DamagedArchive, EmptyDirectoryFindsNoFiles) {
    std::string good = sfx->bytes();
    std::string bytes = good;
    const Layout at = parse(bytes);
    putLe(bytes, at.endRecord + END_DISK_ENTRIES, 2, 0);
    putLe(bytes, at.endRecord + END_ENTRIES, 2, 0);
    // As in an empty archive: no directory, its offset naming the end record.
    putLe(bytes, at.endRecord + END_DIR_SIZE, 4, 0);
    putLe(bytes, at.endRecord + END_DIR_OFFSET, 4, at.endRecord);
    sfx->setBytes(bytes);
    ProcessResult r = sfx->run({});
    sfx->setBytes(good);
    EXPECT_EQ(r.exitStatus, 9);
    EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E9) No file(s) found\r\n");
}

// Entry data that decodes to far more than the entry's stated size of 5 bytes, as a stream may (deflate
// to about 1,000 times its size, deflate64 to over 18,000 times): the output stops at the stated size and
// so does the decoding. These streams end cut short after a block that is not the last one, which decoding
// to the end would report as W12.
TEST(ExpandingEntryData, StopsAtTheStatedSize) {
    FixedBlock deflate(false), deflate64(false);
    deflate.literal(0);
    deflate64.literal(0);
    for (int i = 0; i < 4000; ++i) {
        deflate.match(285, 0, 0, 0, 0, 0);         // 258 bytes, one back
        deflate64.match(285, 16, 65535, 0, 0, 0);  // 65,538 bytes, one back
    }
    struct Case {
        const char* name;
        unsigned method;
        std::vector<std::uint8_t> stream;
    } cases[] = {{"deflate, 1 MB", 8, deflate.finish()}, {"deflate64, 262 MB", 9, deflate64.finish()}};
    const std::string zeros(5, '\0');
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sfx sfx({{"big.bin", std::string(c.stream.begin(), c.stream.end())}, {"z.txt", "zulu\n"}}, {"-0"});
        std::string bytes = sfx.bytes();
        const Layout at = parse(bytes);
        putLe(bytes, at.central[0] + CEN_METHOD, 2, c.method);
        putLe(bytes, at.local[0] + LOC_METHOD, 2, c.method);
        putLe(bytes, at.central[0] + CEN_UNCOMPRESSED, 4, 5);
        putLe(bytes, at.central[0] + CEN_CRC, 4, crc);
        putLe(bytes, at.local[0] + LOC_CRC, 4, crc);
        sfx.setBytes(bytes);
        for (const char* command : {"-extract", "-test"}) {
            SCOPED_TRACE(command);
            ProcessResult r = sfx.run({command}, {.timeoutSeconds = 60});
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitStatus, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find(": big.bin  "), std::string::npos) << r.out;
        }
        EXPECT_EQ(readFile(sfx.workDir() + "/big.bin"), zeros);
        EXPECT_EQ(readFile(sfx.workDir() + "/z.txt"), "zulu\n");
    }
}

TEST(DamagedArchiveVolumes, EndRecordOfALaterDiskWithASplitCompanionReadsTheCompanion) {
    // A volume set is recognised by its companion file, which then is the last part: here one too short
    // to hold an end record.
    Sfx sfx({{"a.txt", "alpha\n"}}, {"-0"});
    std::string bytes = sfx.bytes();
    putLe(bytes, parse(bytes).endRecord + END_DISK, 2, 1);
    sfx.setBytes(bytes);
    writeFile(sfx.path() + ".zip", "companion");
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 44);
    EXPECT_NE(r.err.find("(Z151) File too small for valid .ZIP data  \n"), std::string::npos) << r.err;
}

TEST(DamagedArchiveVolumes, EndRecordOfALaterDiskWithoutCompanionIsReadAsOneVolume) {
    Sfx sfx({{"a.txt", "alpha\n"}}, {"-0"});
    std::string bytes = sfx.bytes();
    putLe(bytes, parse(bytes).endRecord + END_DISK, 2, 1);
    sfx.setBytes(bytes);
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx.workDir() + "/a.txt"), "alpha\n");
}

TEST(BareStub, WithNothingAppendedFindsNoEndRecord) {
    TempDir dir;
    std::string stub = dir.file("stub");
    fs::copy_file(stubUnderTest(), stub);
    ProcessResult r = runProcess({stub}, {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 45);
    EXPECT_EQ(r.err, Z152);
}

TEST(BareStub, HoldsNoRecordSignature) {
    const std::string stub = readFile(stubUnderTest());
    ASSERT_GT(stub.size(), 10000u);
    // The ZIP records, and the configuration record that the scan for the builder's block looks for.
    for (const char* signature : {"PK\x05\x06", "PK\x01\x02", "PK\x03\x04", "PK\x07\x08", "TV\x09\x0A"})
        EXPECT_EQ(stub.find(std::string(signature, 4)), std::string::npos) << "signature " << signature;
}

}  // namespace
