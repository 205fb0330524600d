// tavro-mksfx with archives in the Zip64 form: made by Info-ZIP zip and by Python's zipfile at test time,
// their offsets moved by the stub's length, and moved into Zip64 form when a stub pushes them past 4 GiB.
// The records are read here independently of the builder, and unzip checks every output as a peer.
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zip_format;

constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr std::uint64_t FOUR_GIB = std::uint64_t{1} << 32;

std::uint64_t le64(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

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

// What an archive without a comment says of itself, the Zip64 records followed wherever a field holds the mark.
struct Records {
    std::optional<std::uint64_t> zip64End;
    std::uint64_t entries = 0, directoryOffset = 0, directorySize = 0;
    std::vector<std::uint64_t> localOffsets;
    std::vector<bool> offsetInZip64Block;
};

Records readRecords(const std::string& path) {
    Records r;
    const std::uint64_t size = fs::file_size(path);
    const std::uint64_t endAt = size - END_RECORD_SIZE;
    std::string end = readAt(path, endAt, END_RECORD_SIZE);
    EXPECT_EQ(le64(end, 0, 4), zipSignature(END_RECORD_KIND)) << path;
    r.entries = le64(end, END_ENTRIES, 2);
    r.directorySize = le64(end, END_DIR_SIZE, 4);
    r.directoryOffset = le64(end, END_DIR_OFFSET, 4);
    std::string locator = readAt(path, endAt - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE);
    if (le64(locator, 0, 4) == zipSignature(ZIP64_LOCATOR_KIND)) {
        r.zip64End = le64(locator, 8, 8);
        std::string z64 = readAt(path, *r.zip64End, 56);
        EXPECT_EQ(le64(z64, 0, 4), ZIP64_END_SIGNATURE);
        EXPECT_EQ(le64(z64, 4, 8), 44u) << "the record ends where its locator begins";
        EXPECT_EQ(*r.zip64End + 56, endAt - ZIP64_LOCATOR_SIZE);
        // A 32-bit field holds its value or the mark.
        for (auto [field, wide, width, mark] : {std::tuple{END_ENTRIES, 32, 2, 0xFFFFull}, {END_DISK_ENTRIES, 24, 2, 0xFFFFull},
                                                {END_DIR_SIZE, 40, 4, 0xFFFFFFFFull}, {END_DIR_OFFSET, 48, 4, 0xFFFFFFFFull}}) {
            std::uint64_t narrow = le64(end, field, width), value = le64(z64, wide, 8);
            EXPECT_TRUE(narrow == mark || narrow == value) << "end record field " << field << ": " << narrow << " vs " << value;
        }
        r.entries = le64(z64, 32, 8);
        r.directorySize = le64(z64, 40, 8);
        r.directoryOffset = le64(z64, 48, 8);
        EXPECT_EQ(r.directoryOffset + r.directorySize, *r.zip64End);
    } else {
        EXPECT_NE(r.directoryOffset, 0xFFFFFFFFu) << "a mark without a Zip64 end record";
        EXPECT_EQ(r.directoryOffset + r.directorySize, endAt);
    }
    std::string directory = readAt(path, r.directoryOffset, static_cast<std::size_t>(r.directorySize));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < r.entries; ++i) {
        EXPECT_EQ(le64(directory, pos, 4), zipSignature(CENTRAL_HEADER_KIND)) << "central header " << i;
        std::size_t nameLength = le64(directory, pos + CEN_NAME_LENGTH, 2), extraLength = le64(directory, pos + CEN_EXTRA_LENGTH, 2);
        std::uint64_t offset = le64(directory, pos + CEN_LOCAL_OFFSET, 4);
        bool inBlock = offset == 0xFFFFFFFF;
        if (inBlock) {
            std::size_t extra = pos + CENTRAL_HEADER_SIZE + nameLength, extraEnd = extra + extraLength;
            while (extra + 4 <= extraEnd && le64(directory, extra, 2) != ZIP64_EXTRA_TAG) extra += 4 + le64(directory, extra + 2, 2);
            EXPECT_LT(extra + 4, extraEnd) << "no Zip64 block in central header " << i;
            std::size_t at = extra + 4;
            if (le64(directory, pos + CEN_UNCOMPRESSED, 4) == 0xFFFFFFFF) at += 8;
            if (le64(directory, pos + CEN_COMPRESSED, 4) == 0xFFFFFFFF) at += 8;
            offset = le64(directory, at, 8);
        }
        r.localOffsets.push_back(offset);
        r.offsetInZip64Block.push_back(inBlock);
        pos += CENTRAL_HEADER_SIZE + nameLength + extraLength + le64(directory, pos + CEN_COMMENT_LENGTH, 2);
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
        EXPECT_EQ(le64(readAt(output, out.localOffsets[i], 4), 0, 4), zipSignature(LOCAL_HEADER_KIND));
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
    {"zip from a pipe", [](const TempDir& d) { return infoZip(d, {"zip", "-q", "in.zip", "-"}, someText()); }},
    {"Python force_zip64",
     [](const TempDir& d) {
         return python(d, "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    for name in ('a.txt', 'b.txt'):\n"
                          "        with z.open(name, 'w', force_zip64=True) as f: f.write(b'hello ' * 99)\n");
     }},
    // Every limit at nothing: Zip64 blocks with sizes and offsets in every central header, a Zip64 end record.
    {"Python with Zip64 records forced",
     [](const TempDir& d) {
         return python(d, "zipfile.ZIP64_LIMIT = -1\nzipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                          "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    z.writestr('a.txt', b'hello ' * 99)\n"
                          "    z.writestr('dir/b.txt', b'b')\n"
                          "    z.writestr('c.txt', b'')\n");
     }},
    {"Python, 70,000 entries",
     [](const TempDir& d) {
         return python(d, "with zipfile.ZipFile('in.zip', 'w') as z:\n"
                          "    for i in range(70000): z.writestr('f%05d' % i, b'x')\n");
     }},
};

// A stub of odd length that looks like no ZIP record.
std::string smallStub() {
    std::string stub(4097, '\0');
    for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 7 + 1);
    return stub;
}

std::uint64_t allocatedBytes(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

TEST(MksfxZip64, MovesTheOffsetsOfZip64Archives) {
    for (const Zip64Input& c : INPUTS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string zip = c.make(dir);
        std::string stub = dir.write("stub", smallStub());
        ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--stub", stub, zip, dir.file("out")});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readAt(dir.file("out"), 0, 4097) == smallStub());
        expectMovedRecords(zip, dir.file("out"), 4097);
        expectUnzipAgrees(dir.file("out"));
    }
}

// A stub just short of 4 GiB (sparse, so nothing of it is on the disk): every offset behind it reaches
// past 4 GiB, moves into Zip64 form, and the output keeps the stub's hole.
TEST(MksfxZip64, MovesOffsetsPast4GiBIntoZip64Form) {
    TempDir fixtures;
    const std::string stub = fixtures.write("huge-stub", "");
    const std::uint64_t stubSize = FOUR_GIB - 10;
    fs::resize_file(stub, stubSize);
    const bool holes = allocatedBytes(stub) < (1u << 20);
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
        if (holes) {
            EXPECT_LT(allocatedBytes(dir.file("out")), 1u << 20) << "the stub's hole was filled";
        }
    }
    if (!holes) GTEST_SKIP() << "this file system keeps no holes: the outputs' holes were not checked";
}

} // namespace
