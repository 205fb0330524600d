// tavro-mksfx with archives in the Zip64 form: made by Info-ZIP zip and by Python's zipfile at test time,
// their offsets moved by the stub's length, and moved into Zip64 form when a stub pushes them past 4 GiB.
// The records are read here independently of the builder, and unzip checks every output as a peer.
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zip_format;
using zipfx::le;

constexpr std::uint64_t FOUR_GIB = std::uint64_t{1} << 32;

// Bytes from anywhere in a file, which may be too large to read whole.
std::string readAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    ssize_t n = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    EXPECT_EQ(n, static_cast<ssize_t>(count)) << path << " at " << offset;
    return bytes;
}

// Where the end record stands: the last signature whose comment reaches the end of the file (the builder's
// integrity record ends the comment of every file it makes).
std::uint64_t endRecordAt(const std::string& path, std::uint64_t size) {
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, END_RECORD_SIZE + 0xFFFF);
    std::string tail = readAt(path, size - tailSize, static_cast<std::size_t>(tailSize));
    for (std::size_t at = tail.size() - END_RECORD_SIZE + 1; at-- > 0;)
        if (le(tail, at, 4) == zipSignature(END_RECORD_KIND) &&
            at + END_RECORD_SIZE + le(tail, at + END_COMMENT_LENGTH, 2) == tail.size())
            return size - tailSize + at;
    ADD_FAILURE() << path << ": no end record";
    return size - END_RECORD_SIZE;
}

// What an archive says of itself, the Zip64 records followed wherever a field holds the mark.
struct Records {
    std::optional<std::uint64_t> zip64End;
    std::uint64_t entries = 0, directoryOffset = 0, directorySize = 0;
    std::vector<std::uint64_t> localOffsets;
    std::vector<bool> offsetInZip64Block;
    std::vector<std::uint32_t> disks;
    std::uint32_t disk = 0;  // of the end records
};

Records readRecords(const std::string& path) {
    Records r;
    const std::uint64_t size = fs::file_size(path);
    const std::uint64_t endAt = endRecordAt(path, size);
    std::string end = readAt(path, endAt, END_RECORD_SIZE);
    EXPECT_EQ(le(end, 0, 4), zipSignature(END_RECORD_KIND)) << path;
    r.entries = le(end, END_ENTRIES, 2);
    r.disk = static_cast<std::uint32_t>(le(end, END_DISK, 2));
    r.directorySize = le(end, END_DIR_SIZE, 4);
    r.directoryOffset = le(end, END_DIR_OFFSET, 4);
    std::string locator = readAt(path, endAt - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE);
    if (le(locator, 0, 4) == zipSignature(ZIP64_LOCATOR_KIND)) {
        r.zip64End = le(locator, Z64LOC_OFFSET, 8);
        std::string z64 = readAt(path, *r.zip64End, ZIP64_END_RECORD_SIZE);
        EXPECT_EQ(le(z64, 0, SIGNATURE_SIZE), zipSignature(ZIP64_END_RECORD_KIND));
        EXPECT_EQ(le(z64, Z64END_RECORD_LENGTH, 8), ZIP64_END_RECORD_SIZE - Z64END_LENGTH_COUNTED_FROM)
            << "the record ends where its locator begins";
        EXPECT_EQ(*r.zip64End + ZIP64_END_RECORD_SIZE, endAt - ZIP64_LOCATOR_SIZE);
        // A 32-bit field holds its value or the mark.
        for (auto [field, wide, width, mark] :
             {std::tuple{END_ENTRIES, Z64END_ENTRIES, 2, std::uint64_t{ZIP64_MARK_16}},
              {END_DISK_ENTRIES, Z64END_DISK_ENTRIES, 2, ZIP64_MARK_16},
              {END_DIR_SIZE, Z64END_DIR_SIZE, 4, ZIP64_MARK_32},
              {END_DIR_OFFSET, Z64END_DIR_OFFSET, 4, ZIP64_MARK_32}}) {
            std::uint64_t narrow = le(end, field, width), value = le(z64, wide, 8);
            EXPECT_TRUE(narrow == mark || narrow == value)
                << "end record field " << field << ": " << narrow << " vs " << value;
        }
        r.entries = le(z64, Z64END_ENTRIES, 8);
        r.disk = static_cast<std::uint32_t>(le(z64, Z64END_DISK, 4));
        EXPECT_EQ(le(z64, Z64END_DIR_DISK, 4), r.disk) << "the directory stands on the last part";
        EXPECT_EQ(le(locator, Z64LOC_DISK, 4), r.disk);
        EXPECT_EQ(le(locator, Z64LOC_TOTAL_DISKS, 4), r.disk + 1);
        r.directorySize = le(z64, Z64END_DIR_SIZE, 8);
        r.directoryOffset = le(z64, Z64END_DIR_OFFSET, 8);
        EXPECT_EQ(r.directoryOffset + r.directorySize, *r.zip64End);
    } else {
        EXPECT_NE(r.directoryOffset, 0xFFFFFFFFu) << "a mark without a Zip64 end record";
        EXPECT_EQ(r.directoryOffset + r.directorySize, endAt);
    }
    std::string directory = readAt(path, r.directoryOffset, static_cast<std::size_t>(r.directorySize));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < r.entries; ++i) {
        EXPECT_EQ(le(directory, pos, 4), zipSignature(CENTRAL_HEADER_KIND)) << "central header " << i;
        std::size_t nameLength = le(directory, pos + CEN_NAME_LENGTH, 2),
                    extraLength = le(directory, pos + CEN_EXTRA_LENGTH, 2);
        std::uint64_t offset = le(directory, pos + CEN_LOCAL_OFFSET, 4);
        EXPECT_NE(le(directory, pos + CEN_DISK_START, 2), 0xFFFFu);
        r.disks.push_back(static_cast<std::uint32_t>(le(directory, pos + CEN_DISK_START, 2)));
        bool inBlock = offset == 0xFFFFFFFF;
        if (inBlock) {
            std::size_t extra = pos + CENTRAL_HEADER_SIZE + nameLength, extraEnd = extra + extraLength;
            while (extra + 4 <= extraEnd && le(directory, extra, 2) != ZIP64_EXTRA_TAG)
                extra += 4 + le(directory, extra + 2, 2);
            EXPECT_LT(extra + 4, extraEnd) << "no Zip64 block in central header " << i;
            std::size_t at = extra + 4;
            if (le(directory, pos + CEN_UNCOMPRESSED, 4) == 0xFFFFFFFF) at += 8;
            if (le(directory, pos + CEN_COMPRESSED, 4) == 0xFFFFFFFF) at += 8;
            offset = le(directory, at, 8);
        }
        r.localOffsets.push_back(offset);
        r.offsetInZip64Block.push_back(inBlock);
        pos += CENTRAL_HEADER_SIZE + nameLength + extraLength + le(directory, pos + CEN_COMMENT_LENGTH, 2);
    }
    EXPECT_EQ(pos, directory.size());
    return r;
}

// Every offset of the output is the input's moved by the stub's length, in Zip64 form exactly when it was
// already or no longer fits 32 bits; the entries between are the input's bytes.
void expectMovedRecords(const std::string& input, const std::string& output, std::uint64_t shift) {
    Records in = readRecords(input), out = readRecords(output);
    ASSERT_EQ(out.entries, in.entries);
    ASSERT_EQ(out.localOffsets.size(), in.localOffsets.size());
    EXPECT_EQ(out.directoryOffset, in.directoryOffset + shift);
    EXPECT_EQ(out.zip64End.has_value(), in.zip64End.has_value() || out.directoryOffset >= 0xFFFFFFFF);
    for (std::size_t i = 0; i < in.localOffsets.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_EQ(out.localOffsets[i], in.localOffsets[i] + shift);
        EXPECT_EQ(out.offsetInZip64Block[i], in.offsetInZip64Block[i] || out.localOffsets[i] >= 0xFFFFFFFF);
        EXPECT_EQ(le(readAt(output, out.localOffsets[i], 4), 0, 4), zipSignature(LOCAL_HEADER_KIND));
    }
    std::string entries = readFile(input).substr(0, static_cast<std::size_t>(in.directoryOffset));
    EXPECT_TRUE(readAt(output, shift, entries.size()) == entries) << "the entries did not come over unchanged";
}

// unzip tests every entry without a word about the offsets, and zipinfo lists the archive.
void expectUnzipAgrees(const std::string& output) {
    ProcessResult test = runProcess({"unzip", "-t", output});
    EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
    EXPECT_EQ((test.out + test.err).find("extra bytes"), std::string::npos) << test.out << test.err;
    ProcessResult info = runProcess({"unzip", "-Z", output});
    EXPECT_EQ(info.exitStatus, 0) << info.out << info.err;
}

// --list reads the output: every entry with its 64-bit sizes, and the stub's length before the archive.
void expectListed(const std::string& output) {
    Records r = readRecords(output);
    ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", output});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    std::uint64_t entries = r.entries;
    EXPECT_NE(list.out.find(" " + std::to_string(entries) + (entries == 1 ? " entry\n" : " entries\n")),
              std::string::npos)
        << list.out.substr(list.out.size() - std::min<std::size_t>(list.out.size(), 300));
    std::string before = std::to_string(r.localOffsets.front());
    for (std::size_t i = before.size(); i > 3;) before.insert(i -= 3, ",");
    EXPECT_NE(list.out.find("; " + before + " bytes before the archive\n"), std::string::npos)
        << list.out.substr(0, 300);
}

std::string python(const TempDir& dir, const std::string& script) {
    ProcessResult r = runProcess({"python3", "-c", "import zipfile\n" + script}, {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return dir.file("in.zip");
}

std::string infoZip(const TempDir& dir, const std::vector<std::string>& argv, const std::string& input = "") {
    ProcessOptions options{.cwd = dir.path()};
    if (!input.empty()) options.stdinData = input;
    ProcessResult r = runProcess(argv, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return dir.file("in.zip");
}

std::string someText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of a text\n";
    return text;
}

struct Zip64Input {
    const char* name;
    std::string (*make)(const TempDir& dir);
};

const Zip64Input INPUTS[] = {
    {"zip -fz",
     [](const TempDir& d) {
         fs::create_directories(d.file("tree/sub"));
         d.write("tree/a.txt", someText());
         d.write("tree/sub/b.txt", "b\n");
         return infoZip(d, {"zip", "-q", "-r", "-fz", "in.zip", "tree"});
     }},
    {"zip from a pipe",
     [](const TempDir& d) {
         return infoZip(d, {"zip", "-q", "in.zip", "-"}, someText());
     }},
    {"Python force_zip64",
     [](const TempDir& d) {
         return python(d,
                       "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "    for name in ('a.txt', 'b.txt'):\n"
                       "        with z.open(name, 'w', force_zip64=True) as f: f.write(b'hello ' * 99)\n");
     }},
    // Every limit at nothing: Zip64 blocks with sizes and offsets in every central header, a Zip64 end record.
    {"Python with Zip64 records forced",
     [](const TempDir& d) {
         return python(d,
                       "zipfile.ZIP64_LIMIT = -1\nzipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                       "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "    z.writestr('a.txt', b'hello ' * 99)\n"
                       "    z.writestr('dir/b.txt', b'b')\n"
                       "    z.writestr('c.txt', b'')\n");
     }},
    {"Python, 70,000 entries",
     [](const TempDir& d) {
         return python(d,
                       "with zipfile.ZipFile('in.zip', 'w') as z:\n"
                       "    for i in range(70000): z.writestr('f%05d' % i, b'x')\n");
     }},
};

TEST(MksfxZip64, MovesTheOffsetsOfZip64Archives) {
    for (const Zip64Input& c : INPUTS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string zip = c.make(dir);
        std::string stub = dir.write("stub", zipfx::fakeStub());
        // Without the integrity record's block, every offset moves by the stub's length alone.
        ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--no-integrity", "--stub", stub, zip, dir.file("out")});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readAt(dir.file("out"), 0, 4097) == zipfx::fakeStub());
        expectMovedRecords(zip, dir.file("out"), 4097);
        expectUnzipAgrees(dir.file("out"));
        expectListed(dir.file("out"));
    }
}

// A stub just short of 4 GiB (sparse, so nothing of it is on the disk): every offset behind it reaches
// past 4 GiB, moves into Zip64 form, and the output keeps the stub's hole.
TEST(MksfxZip64, MovesOffsetsPast4GiBIntoZip64Form) {
    TempDir fixtures;
    const std::string stub = fixtures.write("huge-stub", "");
    const std::uint64_t stubSize = FOUR_GIB - 10;
    fs::resize_file(stub, stubSize);
    // Without holes the stub alone would take 4 GiB of disk.
    if (allocatedBytes(stub) > (1u << 20)) GTEST_SKIP() << "this file system keeps no holes";
    const Zip64Input plain = {"zip, no Zip64", [](const TempDir& d) {
                                  d.write("a.txt", someText());
                                  d.write("b.txt", "b\n");
                                  return infoZip(d, {"zip", "-q", "in.zip", "a.txt", "b.txt"});
                              }};
    std::vector<Zip64Input> inputs = {plain, INPUTS[0], INPUTS[1], INPUTS[3]};
    for (const Zip64Input& c : inputs) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string zip = c.make(dir);
        ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--stub", stub, zip, dir.file("out")});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        expectMovedRecords(zip, dir.file("out"), stubSize);
        Records out = readRecords(dir.file("out"));
        EXPECT_TRUE(out.zip64End.has_value());
        if (out.entries > 1) {
            EXPECT_GE(out.localOffsets.back(), 0xFFFFFFFFu) << "no offset had to move into Zip64 form";
        }
        expectUnzipAgrees(dir.file("out"));
        expectListed(dir.file("out"));
        EXPECT_LT(allocatedBytes(dir.file("out")), 1u << 20) << "the stub's hole was filled";
    }
}

// The data of the first central header's Zip64 block: its sizes, then its local header offset.
std::size_t block(const std::string& zip, const Records& r) {
    std::size_t header = static_cast<std::size_t>(r.directoryOffset);
    return header + CENTRAL_HEADER_SIZE + le(zip, header + CEN_NAME_LENGTH, 2) + EXTRA_BLOCK_HEADER_SIZE;
}

// Damaged Zip64 records in the archive with Zip64 records forced (Python's, no comment): the builder refuses
// each with one line naming the fault, and leaves no output.
TEST(MksfxZip64, RefusesDamagedZip64Records) {
    struct Damage {
        const char* name;
        void (*patch)(std::string& zip, const Records& r);
        const char* reason;
    };
    const Damage damages[] = {
        {"locator pointing outside",
         [](std::string& z, const Records&) {
             zipfx::putLe(z, z.size() - END_RECORD_SIZE - ZIP64_LOCATOR_SIZE + Z64LOC_OFFSET, 8, 1ull << 40);
         },
         "the Zip64 locator points outside the archive"},
        {"locator pointing at the directory",
         [](std::string& z, const Records& r) {
             zipfx::putLe(z, z.size() - END_RECORD_SIZE - ZIP64_LOCATOR_SIZE + Z64LOC_OFFSET, 8, r.directoryOffset);
         },
         "no Zip64 end record where the Zip64 locator points"},
        {"Zip64 end record of another length",
         [](std::string& z, const Records& r) { zipfx::putLe(z, *r.zip64End + Z64END_RECORD_LENGTH, 8, 52); },
         "does not end where its locator begins"},
        {"count larger than the directory",
         [](std::string& z, const Records& r) {
             zipfx::putLe(z, *r.zip64End + Z64END_DISK_ENTRIES, 8, 1ull << 40);
             zipfx::putLe(z, *r.zip64End + Z64END_ENTRIES, 8, 1ull << 40);
             zipfx::putLe(z, z.size() - END_RECORD_SIZE + END_ENTRIES, 2, ZIP64_MARK_16);
             zipfx::putLe(z, z.size() - END_RECORD_SIZE + END_DISK_ENTRIES, 2, ZIP64_MARK_16);
         },
         "fewer headers than the end record says"},
        {"directory offset unlike the end record's",
         [](std::string& z, const Records& r) {
             zipfx::putLe(z, *r.zip64End + Z64END_DIR_OFFSET, 8, r.directoryOffset + 1);
         },
         "the Zip64 end record and the end record disagree"},
        {"Zip64 block shorter than the marks ask",
         [](std::string& z, const Records& r) {
             zipfx::putLe(z, block(z, r) - EXTRA_BLOCK_HEADER_SIZE + EXTRA_BLOCK_LENGTH, 2, 8);
         },
         "the central header of entry 1 lacks the Zip64 values"},
        {"local header offset past the entries",
         [](std::string& z, const Records& r) {
             zipfx::putLe(z, block(z, r) + 2 * ZIP64_EXTRA_SIZE_FIELD, 8, 1ull << 33);
         },
         "the local header of entry 1 lies outside the archive"},
        {"compressed size past the directory",
         [](std::string& z, const Records& r) { zipfx::putLe(z, block(z, r) + ZIP64_EXTRA_SIZE_FIELD, 8, 1ull << 33); },
         "the data of entry 1 runs past the central directory"},
    };
    TempDir fixtures;
    const std::string good = readFile(INPUTS[3].make(fixtures));
    const Records records = readRecords(fixtures.file("in.zip"));
    ASSERT_TRUE(records.zip64End.has_value());
    ASSERT_TRUE(records.offsetInZip64Block.front());
    for (const Damage& c : damages) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string zip = good;
        c.patch(zip, records);
        writeFile(dir.file("in.zip"), zip);
        ProcessResult r =
            runProcess({TAVRO_MKSFX_PATH, "--stub", fixtures.write("stub", zipfx::fakeStub()), "in.zip", "out"},
                       {.cwd = dir.path()});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
}

// A sparse archive (a stored entry of zeros kept as holes) makes a sparse output with the same bytes.
TEST(MksfxZip64, KeepsTheHolesOfASparseArchive) {
    TempDir dir;
    const std::uint64_t zeros = 64u << 20;
    std::string image = dir.write("image", "start");
    fs::resize_file(image, zeros);
    writeAt(image, zeros, "end of the image\n");
    ASSERT_EQ(runProcess({"zip", "-q", "-0", "dense.zip", "image"}, {.cwd = dir.path()}).exitStatus, 0);
    ASSERT_EQ(runProcess({"cp", "--sparse=always", "dense.zip", "in.zip"}, {.cwd = dir.path()}).exitStatus, 0);
    if (allocatedBytes(dir.file("in.zip")) > zeros / 2) GTEST_SKIP() << "this file system keeps no holes";
    std::string stub = dir.write("stub", zipfx::fakeStub());
    ProcessResult r =
        runProcess({TAVRO_MKSFX_PATH, "--no-integrity", "--stub", stub, "in.zip", "out"}, {.cwd = dir.path()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_LT(allocatedBytes(dir.file("out")), 1u << 20);
    expectMovedRecords(dir.file("in.zip"), dir.file("out"), 4097);
    expectUnzipAgrees(dir.file("out"));
}

std::uint32_t crcWithZeros(std::uint32_t crc, std::uint64_t count) {
    static const std::string zeros(1 << 20, '\0');
    static const uLong zerosCrc =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    for (; count >= zeros.size(); count -= zeros.size())
        crc = static_cast<std::uint32_t>(crc32_combine(crc, zerosCrc, static_cast<z_off_t>(zeros.size())));
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(count)));
}

std::uint32_t crcWith(std::uint32_t crc, const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A folder holding a sparse disk image of more than 4 GiB: the image is stored with Zip64 sizes and its
// CRC-32, its holes stay holes in the output, and the entry behind it has its offset in Zip64 form.
TEST(MksfxZip64, PacksAFolderWithAFileOf4GiBOrMore) {
    TempDir dir;
    fs::create_directories(dir.file("tree"));
    const std::string image = dir.write("tree/disk.img", "");
    const std::string middle = "middle", last = "last part";
    const std::uint64_t middleAt = 3000000000, size = FOUR_GIB + last.size();
    fs::resize_file(image, size);
    writeAt(image, middleAt, middle);
    writeAt(image, size - last.size(), last);
    if (allocatedBytes(image) > (1u << 20)) GTEST_SKIP() << "this file system keeps no holes";
    dir.write("tree/z.txt", "after\n");

    ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--stub", dir.write("stub", zipfx::fakeStub()), "tree", "out"},
                                 {.cwd = dir.path()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string out = dir.file("out");
    EXPECT_LT(allocatedBytes(out), 1u << 20);
    Records records = readRecords(out);
    ASSERT_EQ(records.entries, 2u);
    EXPECT_FALSE(records.offsetInZip64Block[0]);
    EXPECT_TRUE(records.offsetInZip64Block[1]);

    std::string central = readAt(out, records.directoryOffset, CENTRAL_HEADER_SIZE + 32);
    EXPECT_EQ(le(central, CEN_METHOD, 2), METHOD_STORED);
    EXPECT_EQ(le(central, CEN_COMPRESSED, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(central, CEN_UNCOMPRESSED, 4), 0xFFFFFFFFu);
    const std::size_t block = CENTRAL_HEADER_SIZE + le(central, CEN_NAME_LENGTH, 2);
    EXPECT_EQ(le(central, block, 2), ZIP64_EXTRA_TAG);
    EXPECT_EQ(le(central, block + 4, 8), size);
    EXPECT_EQ(le(central, block + 12, 8), size);
    std::uint32_t crc = crcWithZeros(0, middleAt);
    crc = crcWith(crc, middle);
    crc = crcWithZeros(crc, size - last.size() - middleAt - middle.size());
    EXPECT_EQ(le(central, CEN_CRC, 4), crcWith(crc, last));

    std::string local = readAt(out, records.localOffsets[0], LOCAL_HEADER_SIZE);
    const std::uint64_t data =
        records.localOffsets[0] + LOCAL_HEADER_SIZE + le(local, LOC_NAME_LENGTH, 2) + le(local, LOC_EXTRA_LENGTH, 2);
    EXPECT_EQ(readAt(out, data + middleAt, middle.size()), middle);
    EXPECT_EQ(readAt(out, data + size - last.size(), last.size()), last);
    EXPECT_EQ(readAt(out, data + size, 4), std::string("PK\x03\x04"));
    ProcessResult info = runProcess({"unzip", "-Z", out});
    EXPECT_EQ(info.exitStatus, 0) << info.out << info.err;

    // Without the large file the folder needs no Zip64 record at all, and gets none.
    fs::remove(image);
    r = runProcess({TAVRO_MKSFX_PATH, "--stub", dir.file("stub"), "tree", "small"}, {.cwd = dir.path()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    Records small = readRecords(dir.file("small"));
    EXPECT_FALSE(small.zip64End.has_value());
    std::string smallBytes = readFile(dir.file("small"));
    EXPECT_EQ(smallBytes.find(std::string("\x01\x00\x08\x00", 4)), std::string::npos) << "a Zip64 block";
    EXPECT_EQ(smallBytes.find(std::string("\x01\x00\x10\x00", 4)), std::string::npos) << "a Zip64 block";
}

// Authenticity marks and a configuration block go with Zip64 archives as with others: the record goes into
// the directory, whose new size the Zip64 end record carries, and --list opens it again.
TEST(MksfxZip64, MarksZip64ArchivesForAuthenticityAndCarriesAConfigurationBlock) {
    TempDir fixtures;
    const std::string hugeStub = fixtures.write("huge-stub", "");
    fs::resize_file(hugeStub, FOUR_GIB - 10);
    if (allocatedBytes(hugeStub) > (1u << 20)) GTEST_SKIP() << "this file system keeps no holes";
    struct Case {
        const Zip64Input& input;
        std::string stub;
        std::vector<std::string> options;
        const char* shows;
    };
    const Case cases[] = {
        {INPUTS[0], "small", {"--run", "%0a.txt"}, "  text 2 (program to run): %0a.txt\n"},
        {INPUTS[3],
         "small",
         {"--authenticity", "ACME 4.2", "--serial", "77"},
         "authenticity: serial 77 (AAA077), text: ACME 4.2\n"},
        {INPUTS[0],
         "huge",
         {"--authenticity", "ACME 4.2", "--serial", "77"},
         "authenticity: serial 77 (AAA077), text: ACME 4.2\n"},
        {INPUTS[3],
         "huge",
         {"--authenticity", "ACME 4.2", "--serial", "77"},
         "authenticity: serial 77 (AAA077), text: ACME 4.2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input.name) + ", " + c.stub + " stub, " + c.options.front());
        TempDir dir;
        std::string zip = c.input.make(dir);
        std::vector<std::string> argv = {TAVRO_MKSFX_PATH, "--stub",
                                         c.stub == "huge" ? hugeStub : dir.write("stub", zipfx::fakeStub())};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {zip, dir.file("out")});
        ProcessResult r = runProcess(argv);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        expectUnzipAgrees(dir.file("out"));
        EXPECT_EQ(readRecords(dir.file("out")).entries, readRecords(zip).entries);
        ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", dir.file("out")});
        EXPECT_NE(list.out.find(c.shows), std::string::npos) << list.out << list.err;
    }
}

// Split sets with Zip64 records: one made by zip -fz -s, and one cut by --split from a zip -fz archive. The
// directory (600 long names) starts on an earlier part and moves into the last, or is written whole into the
// last; every header still finds its local header, those on part 1 behind the stub, and the Zip64 records say
// where the directory went.
TEST(MksfxZip64, MovesTheRecordsOfZip64SplitSets) {
    TempDir dir;
    fs::create_directories(dir.file("tree"));
    fs::create_directories(dir.file("in"));
    for (int i = 1; i <= 600; ++i)
        writeFile(dir.file("tree/file_" + std::to_string(1000 + i) + "_" + std::string(100, 'n') + ".txt"), "xxx");
    zipfx::mustRun({"zip", "-q", "-X", "-fz", "-r", "../whole.zip", "."}, {.cwd = dir.file("tree")});
    zipfx::mustRun({"zip", "-q", "-fz", "-s", "64k", "-r", "in/set.zip", "tree"}, {.cwd = dir.path()});
    const std::string stubPath = dir.write("stub", zipfx::fakeStub()), stub = zipfx::fakeStub();
    std::string inputLast = readFile(dir.file("in/set.zip"));
    ASSERT_NE(inputLast.find(std::string("PK\x06\x07", 4)), std::string::npos) << "zip -fz -s wrote no Zip64 locator";

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool zip64;  // zip -s keeps no Zip64 records that the parts do not need; --split keeps the archive's
    };
    // Parts that just hold the directory with the end records, which go whole into the last part: the
    // entries fill part 1 and run on into part 2.
    const Records whole = readRecords(dir.file("whole.zip"));
    const std::string partSize =
        std::to_string((fs::file_size(dir.file("whole.zip")) - whole.directoryOffset) / 1024 + 1) + "k";
    const Case cases[] = {{"zip -fz -s 64k", {"in/set.zip", "app"}, true},
                          {"--split of a zip -fz archive", {"--split", partSize, "whole.zip", "app"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("app")) fs::remove(e.path());
        // Without the integrity record's block the split marker follows the stub itself.
        std::vector<std::string> argv = {TAVRO_MKSFX_PATH, "--no-integrity", "--stub", stubPath};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult r = runProcess(argv, {.cwd = dir.path()});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        Records out = readRecords(dir.file("app.zip"));
        EXPECT_EQ(out.zip64End.has_value(), c.zip64);
        EXPECT_GT(out.disk, 0u);
        EXPECT_GE(out.entries, 600u);
        auto part = [&](std::uint32_t disk) {
            char name[16];
            std::snprintf(name, sizeof name, ".z%02u", disk + 1);
            return dir.file(disk == 0 ? "app" : disk == out.disk ? "app.zip" : std::string("app") + name);
        };
        EXPECT_TRUE(readAt(part(0), 0, stub.size()) == stub);
        EXPECT_EQ(le(readAt(part(0), stub.size(), 4), 0, 4), 0x08074B50u) << "the split marker follows the stub";
        bool onPartOne = false, onLaterParts = false;
        for (std::size_t i = 0; i < out.localOffsets.size(); ++i) {
            ASSERT_LE(out.disks[i], out.disk);
            (out.disks[i] == 0 ? onPartOne : onLaterParts) = true;
            if (out.disks[i] == 0) {
                EXPECT_GE(out.localOffsets[i], stub.size());
            }
            EXPECT_EQ(le(readAt(part(out.disks[i]), out.localOffsets[i], 4), 0, 4), zipSignature(LOCAL_HEADER_KIND))
                << "entry " << i + 1 << " on part " << out.disks[i] + 1;
        }
        EXPECT_TRUE(onPartOne && onLaterParts);
        ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", dir.file("app")});
        EXPECT_EQ(list.exitStatus, 0) << list.err;
        EXPECT_NE(list.out.find("split set: " + std::to_string(out.disk + 1) + " parts\n"), std::string::npos)
            << list.out.substr(0, 400);
        EXPECT_NE(list.out.find(" " + std::to_string(out.entries) + " entries\n"), std::string::npos);
    }
}

}  // namespace
