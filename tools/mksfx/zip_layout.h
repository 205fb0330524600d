// What the builder knows of a ZIP archive: where its directory is, and the records that hold offsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_format.h"

namespace mksfx {

using namespace zip_format;

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = zipSignature(LOCAL_HEADER_KIND);
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = zipSignature(CENTRAL_HEADER_KIND);
constexpr std::uint32_t END_RECORD_SIGNATURE = zipSignature(END_RECORD_KIND);
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = zipSignature(ZIP64_LOCATOR_KIND);

// Every offset in the records is 32 bits wide: the whole output must stay below this.
constexpr std::uint64_t OUTPUT_SIZE_LIMIT = std::uint64_t{1} << 32;

class InputFile;

struct ZipLayout {
    std::uint64_t archiveSize = 0;
    // Offsets as stored, counted from the first byte of the archive file.
    std::uint32_t directoryOffset = 0;
    std::uint32_t endRecordOffset = 0;
    // Everything from the first central header to the end of the file, as stored: the central
    // directory, the end record and the archive comment. These are the bytes offsets live in.
    std::string tail;
    // Positions of the central headers and of the end record inside tail.
    std::vector<std::uint32_t> centralHeaders;
    std::uint32_t endRecordInTail = 0;
};

// Reads and checks the archive; throws MksfxError naming the archive when it is not one we can
// append: no end record, Zip64, several disks, or records that point outside the archive.
ZipLayout readZipLayout(const InputFile& archive);

// Whether the extra field holds a block with this tag whose header lies inside it.
bool hasExtraBlock(std::string_view extra, std::uint16_t tag);

} // namespace mksfx
