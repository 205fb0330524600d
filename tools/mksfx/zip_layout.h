// What the builder knows of a ZIP archive: where its directory is, and the records that hold offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_records.h"
#include "format/central_values.h"
#include "format/end_record.h"
#include "format/zip_format.h"

namespace mksfx {

using namespace zip_format;

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = zipSignature(LOCAL_HEADER_KIND);
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = zipSignature(CENTRAL_HEADER_KIND);
constexpr std::uint32_t END_RECORD_SIGNATURE = zipSignature(END_RECORD_KIND);
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = zipSignature(ZIP64_LOCATOR_KIND);

constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = zipSignature(ZIP64_END_RECORD_KIND);

// A 32-bit offset or size from this value on lives in the Zip64 records (the field holds the mark).
constexpr std::uint64_t ZIP64_FROM_32 = ZIP64_MARK_32;
constexpr std::uint64_t ZIP64_FROM_16 = ZIP64_MARK_16;

// An extra field's length is held in 16 bits.
constexpr std::size_t MAX_EXTRA_LENGTH = 0xFFFF;

// Without Zip64 records every offset is 32 bits wide: what stays below this needs none.
constexpr std::uint64_t OUTPUT_SIZE_LIMIT = std::uint64_t{1} << 32;

class InputFile;

// The central header at `at` of the directory; the caller has checked that it lies wholly inside.
inline CentralHeader centralHeaderAt(std::string_view directory, std::size_t at) {
    return CentralHeader{reinterpret_cast<const std::uint8_t*>(directory.data()) + at};
}

// Reads the central header at `pos` of the directory, the `index`th; refuses one that is missing, runs past
// the directory, or whose marks ask for Zip64 fields that its extra field does not hold whole.
// `path` names the archive in refusals.
CentralValues readCentralEntry(const std::string& path, std::string_view directory, std::size_t pos, std::size_t index);

// The directory's place and size and the entry count, from the end record or from the Zip64 end record it
// leads to. recordsStart is where the records after the directory begin: the Zip64 end record, or the end
// record when there is none.
struct EndRecordFacts : DirectoryValues {
    std::uint32_t totalDisks = 1;  // as the locator gives it
    std::uint64_t recordsStart = 0;
    std::optional<std::uint64_t> zip64EndOffset;
};
// The end record with the archive comment after it, and where it stands in the file.
struct LocatedEnd {
    std::uint64_t offset = 0;
    std::string record;  // to the end of the file
};
// Finds the end record: the last signature whose comment reaches exactly to the end of the file.
std::optional<LocatedEnd> locateEndRecords(const InputFile& archive);

// The values of the end record and of the Zip64 end record it leads to. Refuses a locator or Zip64 end
// record that is damaged, points outside the file or disagrees with the end record.
EndRecordFacts readEndRecords(const InputFile& archive, const LocatedEnd& end);

struct ZipLayout {
    std::uint64_t directoryOffset = 0;  // where the first central header stands in the file
    // The central headers as stored, and where each starts in it.
    std::string directory;
    std::vector<std::size_t> centralHeaders;
    // Everything after the directory to the end of the file, as stored.
    EndRecords endRecords;
};

// Refuses a comment that holds the end record's signature.
void checkCommentForm(const InputFile& archive, std::string_view end);

// Reads and checks the archive whose end record stands at `end`; throws MksfxError naming the archive when
// it is not one we can append: several disks, damaged Zip64 records, or records that point outside the
// archive.
ZipLayout readZipLayout(const InputFile& archive, const LocatedEnd& end);

// The Zip64 extra block of these values (those that need it, in the order the format gives); empty for none.
std::string zip64Block(const std::vector<std::uint64_t>& values);

}  // namespace mksfx
