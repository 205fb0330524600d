// An archive of more than 4 GiB end to end: the test writes it itself, with its stored zeros left as a
// hole, so that it costs almost no disk; the builder must keep the hole, TEST must read every byte, and an
// entry that stands past the 4 GiB mark must come out byte for byte. It runs in the release build only
// (ctest label "large"): TEST reads 4.5 GiB, which the sanitizers would make slow.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract/sfx_fixture.h"
#include "format/zip_format.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"

namespace {

using namespace zip_format;

constexpr uint64_t MIB = uint64_t{1} << 20;
// The image of zeros: half a GiB past the 4 GiB mark, so that its size and the next entry's offset need
// the Zip64 fields.
constexpr uint64_t IMAGE_SIZE = 4608 * MIB;
constexpr char IMAGE_NAME[] = "disk.img";
constexpr char AFTER_NAME[] = "after.txt";
constexpr char AFTER_DATA[] = "this entry starts past the 4 GiB mark\n";
// Far more than the headers, far less than the image: what a file with its hole kept may occupy.
constexpr uint64_t MOST_ALLOCATED = 64 * MIB;

constexpr uint16_t MADE_ON_UNIX = (3 << 8) | ZIP64_VERSION;
constexpr uint32_t REGULAR_FILE_MODE = 0100644u << 16;
constexpr uint32_t DOS_DATE_TIME = (uint32_t{(2026 - 1980) << 9 | 12 << 5 | 14} << 16) | (12 << 11 | 30 << 5);

void put16(std::string& out, uint16_t v) { out += le16(v); }
void put32(std::string& out, uint32_t v) { out += le32(v); }
void put64(std::string& out, uint64_t v) { out += le64(v); }

// The CRC of `length` zero bytes, from the CRC of one block by zlib's combination rule.
uint32_t zeroCrc(uint64_t length) {
    static const std::string block(MIB, '\0');
    uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = 0;
    for (uint64_t done = 0; done < length; done += MIB) crc = crc32_combine(crc, blockCrc, MIB);
    return static_cast<uint32_t>(crc);
}

// The fields the local and the central header share, from the version needed to the extra field's length.
std::string sharedFields(const std::string& name, uint32_t crc, uint32_t size32, const std::string& extra) {
    std::string h;
    put16(h, ZIP64_VERSION);
    put16(h, 0);  // flags
    put16(h, 0);  // stored
    put32(h, DOS_DATE_TIME);
    put32(h, crc);
    put32(h, size32);
    put32(h, size32);
    put16(h, static_cast<uint16_t>(name.size()));
    put16(h, static_cast<uint16_t>(extra.size()));
    return h;
}

std::string localHeader(const std::string& name, uint32_t crc, uint32_t size32, const std::string& extra) {
    std::string h;
    put32(h, zipSignature(LOCAL_HEADER_KIND));
    return h + sharedFields(name, crc, size32, extra) + name + extra;
}

std::string centralHeader(const std::string& name, uint32_t crc, uint32_t size32, uint32_t offset32,
                          const std::string& extra) {
    std::string h;
    put32(h, zipSignature(CENTRAL_HEADER_KIND));
    put16(h, MADE_ON_UNIX);
    h += sharedFields(name, crc, size32, extra);
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, REGULAR_FILE_MODE);
    put32(h, offset32);
    return h + name + extra;
}

// The archive as Python's zipfile lays out a Zip64 archive: the image's sizes in Zip64 blocks of both
// headers, the second entry's offset in its central block, a Zip64 end record and locator, and an end record
// that marks the directory offset, the one field that does not fit.
void writeLargeArchive(const std::string& path) {
    uint32_t imageCrc = zeroCrc(IMAGE_SIZE);
    uint32_t afterCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(AFTER_DATA), static_cast<uInt>(sizeof AFTER_DATA - 1)));
    std::string sizes;
    put64(sizes, IMAGE_SIZE);
    put64(sizes, IMAGE_SIZE);
    std::string image = localHeader(IMAGE_NAME, imageCrc, ZIP64_MARK_32, extraBlock(ZIP64_EXTRA_TAG, sizes));
    uint64_t afterOffset = image.size() + IMAGE_SIZE;
    std::string after = localHeader(AFTER_NAME, afterCrc, sizeof AFTER_DATA - 1, "") + AFTER_DATA;
    uint64_t directoryOffset = afterOffset + after.size();

    std::string offset;
    put64(offset, afterOffset);
    std::string tail =
        centralHeader(IMAGE_NAME, imageCrc, ZIP64_MARK_32, 0, extraBlock(ZIP64_EXTRA_TAG, sizes)) +
        centralHeader(AFTER_NAME, afterCrc, sizeof AFTER_DATA - 1, ZIP64_MARK_32, extraBlock(ZIP64_EXTRA_TAG, offset));
    uint64_t directorySize = tail.size();
    uint64_t zip64EndOffset = directoryOffset + directorySize;
    put32(tail, zipSignature(ZIP64_END_RECORD_KIND));
    put64(tail, ZIP64_END_RECORD_SIZE - Z64END_LENGTH_COUNTED_FROM);
    put16(tail, MADE_ON_UNIX);
    put16(tail, ZIP64_VERSION);
    put32(tail, 0);  // this disk
    put32(tail, 0);  // the directory's disk
    put64(tail, 2);  // entries on this disk
    put64(tail, 2);  // entries
    put64(tail, directorySize);
    put64(tail, directoryOffset);
    put32(tail, zipSignature(ZIP64_LOCATOR_KIND));
    put32(tail, 0);  // the Zip64 end record's disk
    put64(tail, zip64EndOffset);
    put32(tail, 1);  // disks
    put32(tail, zipSignature(END_RECORD_KIND));
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, 2);
    put16(tail, 2);
    put32(tail, static_cast<uint32_t>(directorySize));
    put32(tail, ZIP64_MARK_32);
    put16(tail, 0);  // comment

    writeAt(path, 0, image);
    writeAt(path, afterOffset, after);  // the image's data stays a hole
    writeAt(path, directoryOffset, tail);
}

struct FileSpace {
    uint64_t size = 0, allocated = 0;
};

FileSpace spaceOf(const std::string& path) { return {std::filesystem::file_size(path), allocatedBytes(path)}; }

// Whether TEST's line for the entry ends with OK.
bool testedOk(const std::string& out, const std::string& name) {
    size_t at = out.find("Testing: " + name + " ");
    if (at == std::string::npos) return false;
    size_t end = out.find("\r\n", at);
    return end != std::string::npos && out.compare(end - 2, 2, "OK") == 0;
}

TEST(LargeArchive, PastFourGibTheBuilderKeepsTheHoleTestReadsAllAndTheLastEntryComesOut) {
    // ctest sets this for the release build; a direct run of the whole suite leaves the long read out.
    if (std::getenv("TAVRO_LARGE_TESTS") == nullptr) GTEST_SKIP() << "TAVRO_LARGE_TESTS is not set";
    TempDir dir;
    std::string archive = dir.file("large.zip");
    ASSERT_NO_FATAL_FAILURE(writeLargeArchive(archive));
    FileSpace written = spaceOf(archive);
    ASSERT_GT(written.size, IMAGE_SIZE);
    if (written.allocated > MOST_ALLOCATED) GTEST_SKIP() << "the file system under " << dir.path() << " keeps no holes";

    std::string sfx = dir.file("large.sfx");
    ProcessResult made = runMksfx({archive, sfx});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    FileSpace joined = spaceOf(sfx);
    EXPECT_GE(joined.size, written.size + spaceOf(stubUnderTest()).size);
    EXPECT_LT(joined.allocated, MOST_ALLOCATED + spaceOf(stubUnderTest()).allocated) << "the hole was filled";

    ProcessResult tested = runSfx(sfx, {"-test"}, dir.path());
    EXPECT_EQ(tested.exitStatus, 0) << tested.err;
    EXPECT_EQ(tested.err, "");
    for (const char* name : {IMAGE_NAME, AFTER_NAME}) EXPECT_TRUE(testedOk(tested.out, name)) << tested.out;

    std::string run = dir.directory("run");
    ProcessResult extracted = runSfx(sfx, {"-extract", AFTER_NAME}, run);
    EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
    EXPECT_EQ(readFile(run + "/" + AFTER_NAME), AFTER_DATA);
    EXPECT_FALSE(fileExists(run + "/" + IMAGE_NAME));
}

}  // namespace
