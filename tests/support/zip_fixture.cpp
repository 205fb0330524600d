/*
 * Byte-level zip helpers for tests: little-endian field access, a parser that finds the end record
 * and walks the central directory, a rewriter that gives a plain zip its zip64 form, and makers of
 * stub, archive and pseudo-random bytes. parse takes the stored offsets as positions in the given
 * bytes, which holds for a zip as zip wrote it; zip64Form builds on its result.
 */
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zipfx {

std::uint64_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    // Reads from the highest byte down: bytes 0x34 0x12 at width 2 give 0x1234. at() throws when
    // the field runs past the end.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint64_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
    return value;
}

void putLe(std::string& bytes, std::size_t at, int width, std::uint64_t value) {
    // Writes the lowest byte first; bits of value beyond width bytes are dropped.
    for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::size_t Layout::entry(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    throw std::runtime_error("no entry " + name);
}

std::size_t Layout::dataOffset(const std::string& bytes, std::size_t index) const {
    std::size_t at = local.at(index);
    // The name and extra lengths come from the local header itself, because its extra field can
    // differ from the central header's.
    return at + LOC_NAME + le(bytes, at + LOC_NAME_LENGTH, 2) + le(bytes, at + LOC_EXTRA_LENGTH, 2);
}

Layout parse(const std::string& bytes) {
    Layout layout;
    std::string endSignature(SIGNATURE_SIZE, '\0');
    putLe(endSignature, 0, SIGNATURE_SIZE, zipSignature(END_RECORD_KIND));
    // The last occurrence of the end signature is taken as the end record.
    std::size_t at = bytes.rfind(endSignature);
    if (at == std::string::npos) throw std::runtime_error("no end record");
    layout.endRecord = at;
    std::size_t pos = le(bytes, at + END_DIR_OFFSET, 4);
    for (std::uint32_t i = 0; i < le(bytes, at + END_ENTRIES, 2); ++i) {
        if (le(bytes, pos, SIGNATURE_SIZE) != zipSignature(CENTRAL_HEADER_KIND))
            throw std::runtime_error("no central header");
        layout.central.push_back(pos);
        layout.local.push_back(le(bytes, pos + CEN_LOCAL_OFFSET, 4));
        layout.names.push_back(bytes.substr(pos + CEN_NAME, le(bytes, pos + CEN_NAME_LENGTH, 2)));
        // A central header's full length is its fixed part plus the name, extra field and comment
        // lengths it holds.
        pos += CEN_NAME + le(bytes, pos + CEN_NAME_LENGTH, 2) + le(bytes, pos + CEN_EXTRA_LENGTH, 2) +
               le(bytes, pos + CEN_COMMENT_LENGTH, 2);
    }
    return layout;
}

std::string zip64Form(const std::string& bytes, bool markDisk, Zip64Layout* where) {
    const Layout at = parse(bytes);
    const std::uint32_t disk = le(bytes, at.endRecord + END_DISK, 2),
                        directoryDisk = le(bytes, at.endRecord + END_DIR_DISK, 2);
    Zip64Layout z;
    z.directory = le(bytes, at.endRecord + END_DIR_OFFSET, 4);
    std::string directory;
    for (std::size_t c : at.central) {
        const std::size_t name = le(bytes, c + CEN_NAME_LENGTH, 2), extra = le(bytes, c + CEN_EXTRA_LENGTH, 2),
                          comment = le(bytes, c + CEN_COMMENT_LENGTH, 2);
        // The real sizes and local offset are widened to 8 bytes, in the order uncompressed,
        // compressed, offset. The 4-byte start disk follows when markDisk is set.
        std::string values = le64(le(bytes, c + CEN_UNCOMPRESSED, 4)) + le64(le(bytes, c + CEN_COMPRESSED, 4)) +
                             le64(le(bytes, c + CEN_LOCAL_OFFSET, 4));
        if (markDisk) values += le32(le(bytes, c + CEN_DISK_START, 2));
        std::string fixed = bytes.substr(c, CENTRAL_HEADER_SIZE);
        putLe(fixed, CEN_VERSION_NEEDED, 2, 45);
        putLe(fixed, CEN_UNCOMPRESSED, 4, ZIP64_MARK_32);
        putLe(fixed, CEN_COMPRESSED, 4, ZIP64_MARK_32);
        putLe(fixed, CEN_LOCAL_OFFSET, 4, ZIP64_MARK_32);
        if (markDisk) putLe(fixed, CEN_DISK_START, 2, ZIP64_MARK_16);
        // The extra field grows by the new block: 4 bytes of tag and size, plus 24 bytes of
        // values, or 28 with the disk.
        putLe(fixed, CEN_EXTRA_LENGTH, 2, static_cast<std::uint32_t>(extra + 4 + values.size()));
        z.central.push_back(z.directory + directory.size());
        directory += fixed + bytes.substr(c + CENTRAL_HEADER_SIZE, name + extra);
        directory += le16(ZIP64_EXTRA_TAG) + le16(static_cast<std::uint16_t>(values.size()));
        z.block.push_back(z.directory + directory.size());
        // The new block follows the header's existing extras and comes before its comment; z.block
        // points at its values, past the tag and size.
        directory += values + bytes.substr(c + CENTRAL_HEADER_SIZE + name + extra, comment);
    }
    const std::uint64_t count = at.central.size();
    z.record = z.directory + directory.size();
    const std::string record = le32(zipSignature(ZIP64_END_RECORD_KIND)) +
                               le64(ZIP64_END_RECORD_SIZE - Z64END_LENGTH_COUNTED_FROM) + le16(0x031E) + le16(45) +
                               le32(disk) + le32(directoryDisk) + le64(count) + le64(count) + le64(directory.size()) +
                               le64(z.directory);
    // The zip64 record and locator go between the directory and the end record, so the directory
    // keeps its offset and the local headers before it are untouched.
    z.locator = z.record + record.size();
    const std::string locator = le32(zipSignature(ZIP64_LOCATOR_KIND)) + le32(disk) + le64(z.record) + le32(disk + 1);
    z.endRecord = z.locator + locator.size();
    // The end record is copied with its comment. Its entry counts, directory size and directory
    // offset then become marks that defer to the zip64 record.
    std::string end = bytes.substr(at.endRecord);
    if (markDisk)
        for (std::size_t field : {END_DISK, END_DIR_DISK}) putLe(end, field, 2, ZIP64_MARK_16);
    for (std::size_t field : {END_DISK_ENTRIES, END_ENTRIES}) putLe(end, field, 2, ZIP64_MARK_16);
    for (std::size_t field : {END_DIR_SIZE, END_DIR_OFFSET}) putLe(end, field, 4, ZIP64_MARK_32);
    if (where) *where = z;
    return bytes.substr(0, z.directory) + directory + record + locator + end;
}

std::string fakeStub(std::size_t size) {
    std::string stub(size, '\0');
    // Byte i is i*7+1 cut to 8 bits: 1, 8, 15, and so on; at i = 37, 260 becomes 4.
    for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 7 + 1);
    return stub;
}

std::string twoSmallEntries(const TempDir& dir, const std::string& name) {
    writeFile(dir.file("a.txt"), std::string(300, 'a'));
    writeFile(dir.file("b.txt"), "b\n");
    // zip runs inside dir, so the entries are stored under their bare names; the archive file
    // stays in dir.
    mustRun({"zip", "-q", name, "a.txt", "b.txt"}, {.cwd = dir.path()});
    return readFile(dir.file(name));
}

void mustRun(const std::vector<std::string>& argv, const ProcessOptions& opt) {
    ProcessResult r = runProcess(argv, opt);
    // A failed start or a signal also gives exitStatus -1, so those throw as well.
    if (r.exitStatus != 0) throw std::runtime_error(argv.at(0) + " failed: " + r.out + r.err);
}

std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // A 32-bit xorshift with shifts 13, 17 and 5; each byte is the top byte of the next state.
        // The same seed gives the same bytes, and a seed of 0 stays 0 and gives all zero bytes.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

}  // namespace zipfx
