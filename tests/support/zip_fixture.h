// Archives made at test time by Info-ZIP zip, and the record fields that tests patch to damage them
// (support/zip_sfx.h turns them into self-extracting files).
#pragma once

#include <gtest/gtest.h>

#include "format/zip_format.h"
#include "support/little_endian.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zipfx {

// The record layout the tests write and patch is the program's own.
using namespace zip_format;

// Little-endian fields of 1 to 8 bytes.
std::uint64_t le(const std::string& bytes, std::size_t at, int width);
std::uint64_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width);
void putLe(std::string& bytes, std::size_t at, int width, std::uint64_t value);

// Where the records of an archive stand (in the self-extracting file, offsets include the stub).
struct Layout {
    std::size_t endRecord = 0;
    std::vector<std::size_t> central;  // central headers in directory order
    std::vector<std::size_t> local;    // their local headers, same order
    std::vector<std::string> names;    // stored names, same order

    std::size_t entry(const std::string& name) const;  // index by stored name; throws when absent
    std::size_t dataOffset(const std::string& bytes, std::size_t index) const;
};
// Reads a sound archive: the end record is the last one in the bytes.
Layout parse(const std::string& bytes);

// Where the records of an archive rewritten into the Zip64 form stand.
struct Zip64Layout {
    std::size_t directory = 0;
    std::size_t record = 0;  // the Zip64 end record
    std::size_t locator = 0;
    std::size_t endRecord = 0;
    std::vector<std::size_t> central;
    std::vector<std::size_t> block;  // each central header's Zip64 block, its data
};
// A sound archive (or the last part of a set, holding the whole directory) rewritten into the Zip64 form:
// every central header gets its sizes and local header offset (with markDisk, its disk number too) marked and
// held by a Zip64 block after its other extra blocks; a Zip64 end record and its locator, naming the end
// record's disks, go before the end record, whose counts, directory size and offset (with markDisk, its disk
// numbers too) are marked.
std::string zip64Form(const std::string& bytes, bool markDisk, Zip64Layout* where = nullptr);

struct Member {
    Member(std::string n, std::string c = "", std::string date = "", unsigned m = 0)
        : name(std::move(n)), content(std::move(c)), touchDate(std::move(date)), mode(m) {}
    std::string name;  // path below the source directory; a trailing '/' makes a directory
    std::string content;
    std::string touchDate;  // for `touch -d`, empty: leave the time
    unsigned mode;          // permission bits, such as 0755; 0: as created
};

// A stand-in for a stub, odd-sized by default, whose bytes (i * 7 + 1) look like no ZIP record.
std::string fakeStub(std::size_t size = 4097);
// Bytes that do not compress, the same on every run.
std::string noise(std::size_t size, std::uint32_t seed);
// Two small deflated entries, a.txt (300 bytes) and b.txt, zipped by Info-ZIP zip into dir/`name`: its bytes.
std::string twoSmallEntries(const TempDir& dir, const std::string& name = "in.zip");

// Runs a program and fails the calling test when it does not end with status 0.
void mustRun(const std::vector<std::string>& argv, const ProcessOptions& opt = {});
// What the program writes to standard error when an archive error ends the run.
inline std::string zError(int code, const char* text) {
    return "\r\n\r\nTAVRO: (Z" + std::to_string(code) + ") " + text + " \n";
}
inline const std::string Z150 = zError(150, "Error Reading .ZIP file ");
inline const std::string Z152 = zError(152, "No CE signature found ");
inline const std::string Z153 = zError(153, "Premature end of .ZIP ");
inline const std::string Z154 = zError(154, "Local header corrupt or not found ");

}  // namespace zipfx
