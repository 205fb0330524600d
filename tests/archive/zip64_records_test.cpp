// Archives in the Zip64 form: the end record's fields and the central headers' sizes and offsets hold the
// all-ones mark, their values standing in a Zip64 end record (found through its locator) and in Zip64
// extra blocks. A sound self-extracting file made by the builder is rewritten into that form here, so that
// each record can then be damaged on its own; the forms that zip and Python write are tested in
// zip64_archive_test.cpp.
#include "support/stub_under_test.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

constexpr std::uint64_t FAR = std::uint64_t{1} << 40;  // a terabyte: past the end of any file here

struct Damage {
    const char* name;
    void (*patch)(std::string& bytes, const Zip64Layout& at);
    const std::string& expectedErr;
    int status;
};

const Damage DAMAGES[] = {
    {"locator pointing past the end",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.locator + Z64LOC_OFFSET, 8, FAR); }, Z153, 46},
    {"locator pointing at the last possible offset",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.locator + Z64LOC_OFFSET, 8, ~std::uint64_t{0}); }, Z153,
     46},
    {"locator pointing into its own bytes",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.locator + Z64LOC_OFFSET, 8, at.locator - 10); }, Z153, 46},
    {"Zip64 end record signature broken", [](std::string& b, const Zip64Layout& at) { b[at.record + 2] = 0x07; }, Z150,
     43},
    {"Zip64 end record on another disk than the locator says",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_DISK, 4, 1); }, Z150, 43},
    {"directory starting on a later disk than the Zip64 end record",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_DIR_DISK, 4, 1); }, Z150, 43},
    {"more entries than the directory can hold",
     [](std::string& b, const Zip64Layout& at) {
         putLe(b, at.record + Z64END_ENTRIES, 8, le(b, at.record + Z64END_DIR_SIZE, 8) / CENTRAL_HEADER_SIZE + 1);
     },
     Z153, 46},
    {"4,294,967,295 entries",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_ENTRIES, 8, 0xFFFFFFFFu); }, Z153, 46},
    {"a terabyte of entries",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_ENTRIES, 8, FAR); }, Z153, 46},
    {"directory size past the end",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_DIR_SIZE, 8, FAR); }, Z153, 46},
    {"directory offset past the end",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_DIR_OFFSET, 8, FAR); }, Z153, 46},
    {"directory running into the Zip64 end record",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.record + Z64END_DIR_OFFSET, 8, at.directory + 1); }, Z153,
     46},
    {"Zip64 block too short for its three marks",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.block[1] - 2, 2, 16); }, Z153, 46},
    {"Zip64 block too short for a marked disk number",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.central[0] + CEN_DISK_START, 2, ZIP64_MARK_16); }, Z153,
     46},
    {"local header offset past the end",
     [](std::string& b, const Zip64Layout& at) { putLe(b, at.block.back() + 16, 8, FAR); }, Z153, 46},
    {"entry sizes past the end",
     [](std::string& b, const Zip64Layout& at) {
         putLe(b, at.block.back(), 8, FAR);
         putLe(b, at.block.back() + 8, 8, FAR);
     },
     Z153, 46},
    // A locator that is not there leaves the marks their 32-bit meaning: no directory at 0xFFFFFFFF.
    {"locator signature broken", [](std::string& b, const Zip64Layout& at) { b[at.locator + 3] = 0x08; }, Z153, 46},
};

class Zip64Records : public SharedSfx<Zip64Records> {
public:
    static Sfx* make() {
        return new Sfx({{"a.txt", "alpha\n"}, {"sub/"}, {"sub/b.txt", "bravo bravo bravo\n"}}, {"-0"});
    }

protected:
    static void clearWork() {
        for (const auto& e : fs::directory_iterator(sfx->workDir())) fs::remove_all(e.path());
    }
};

TEST_F(Zip64Records, TestAndExtractLikeTheir32BitTwin) {
    const std::string good = sfx->bytes();
    Zip64Layout at;
    const std::string wide = zip64Form(good, false, &at);
    for (const char* command : {"-test", "-directories"}) {
        SCOPED_TRACE(command);
        ProcessResult twin = sfx->run({command});
        ASSERT_EQ(twin.exitStatus, 0) << twin.err;
        clearWork();
        sfx->setBytes(wide);
        ProcessResult r = sfx->run({command});
        sfx->setBytes(good);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, twin.out);
    }
    EXPECT_EQ(readFile(sfx->workDir() + "/sub/b.txt"), "bravo bravo bravo\n");
    EXPECT_EQ(readFile(sfx->workDir() + "/a.txt"), "alpha\n");
    clearWork();
}

// Sizes and offsets compare as 64-bit values: the order by size, by ratio and by place in the archive is the
// 32-bit twin's.
TEST_F(Zip64Records, SortLikeTheir32BitTwin) {
    const std::string good = sfx->bytes();
    Zip64Layout at;
    const std::string wide = zip64Form(good, false, &at);
    for (const char* order : {"-sort=size", "-sort=-size", "-sort=ratio", "-sort=natural", "-sort=-natural"}) {
        SCOPED_TRACE(order);
        ProcessResult twin = sfx->run({"-test", order});
        sfx->setBytes(wide);
        ProcessResult r = sfx->run({"-test", order});
        sfx->setBytes(good);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, twin.out);
    }
}

// A Zip64 record that points outside the file, disagrees with its locator or asks for more entries than its
// directory holds ends with the format error of a short or failed read, within 64 MiB of address space (the
// program needs under 8): no count or size is believed before the file bears it out.
TEST_F(Zip64Records, DamagedRecordsEndWithTheirFormatError) {
    const std::string good = sfx->bytes();
    Zip64Layout at;
    const std::string wide = zip64Form(good, false, &at);
    std::string wrapper = "ulimit -v 65536 && exec \"$0\"";
#if defined(__SANITIZE_ADDRESS__)
    wrapper = "exec \"$0\"";  // the address sanitizer reserves far more address space than the limit
#endif
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        std::string bytes = wide;
        d.patch(bytes, at);
        sfx->setBytes(bytes);
        ProcessResult r =
            runProcess({"bash", "-c", wrapper, sfx->path()}, {.cwd = sfx->workDir(), .timeoutSeconds = 60});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, d.status);
        EXPECT_EQ(r.err, d.expectedErr);
        EXPECT_NE(r.out.find("archive: " + sfx->path()), std::string::npos) << r.out;
        clearWork();
    }
    sfx->setBytes(good);
}

// A mark with no locator before the end record keeps its 32-bit meaning, and a locator is not read when no
// field is marked: the 32-bit fields stand, as in the archives zip writes from a pipe.
TEST_F(Zip64Records, LocatorIsReadOnlyForAMarkedField) {
    const std::string good = sfx->bytes();
    Zip64Layout at;
    std::string bytes = zip64Form(good, false, &at);
    const Layout twin = parse(good);
    // The end record's own values back, the Zip64 end record damaged: it must not be read.
    bytes.replace(at.endRecord, END_RECORD_SIZE, good.substr(twin.endRecord, END_RECORD_SIZE));
    putLe(bytes, at.endRecord + END_DIR_SIZE, 4, static_cast<std::uint32_t>(at.record - at.directory));
    putLe(bytes, at.endRecord + END_DIR_OFFSET, 4, static_cast<std::uint32_t>(at.directory));
    putLe(bytes, at.locator + Z64LOC_OFFSET, 8, FAR);
    sfx->setBytes(bytes);
    ProcessResult r = sfx->run({"-test"});
    sfx->setBytes(good);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("sub/b.txt"), std::string::npos) << r.out;
}

TEST(BareStub, HoldsNoZip64RecordSignature) {
    const std::string stub = readFile(stubUnderTest());
    for (std::uint16_t kind : {ZIP64_END_RECORD_KIND, ZIP64_LOCATOR_KIND})
        EXPECT_EQ(stub.find(le32(zipSignature(kind))), std::string::npos) << "kind " << std::hex << kind;
}

}  // namespace
