// What the builder knows of a ZIP archive: where its directory is, and the records that hold offsets.
#pragma once

#include <cstdint>
#include <optional>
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

// The offset of the end record: the last signature whose comment reaches exactly to the end of the file.
std::optional<std::uint64_t> findEndRecord(const InputFile& archive);
// Whether an extra field holds a Zip64 block.
bool hasZip64Block(std::string_view extra);
// The length of the central header at `pos` of the directory, the `index`th: refuses one that is missing,
// runs past the directory or holds Zip64 fields.
std::size_t checkedCentralHeaderLength(const InputFile& archive, std::string_view directory, std::size_t pos,
                                      std::size_t index);
// Whether the local header (30 fixed bytes, at `offset` of `file`) holds Zip64 sizes, or an extra field that
// ends by `limit` and holds a Zip64 block.
bool localHeaderAsksForZip64(const InputFile& file, std::string_view local, std::uint64_t offset, std::uint64_t limit);
// Refuses an end record (with its comment, at endOffset) that asks for Zip64 records or whose comment
// holds the end record's signature.
void checkEndRecordForm(const InputFile& archive, std::string_view end, std::uint64_t endOffset);

// Reads and checks the archive; throws MksfxError naming the archive when it is not one we can
// append: no end record, Zip64, several disks, or records that point outside the archive.
ZipLayout readZipLayout(const InputFile& archive);

// Whether the extra field holds a block with this tag whose header lies inside it.
bool hasExtraBlock(std::string_view extra, std::uint16_t tag);

} // namespace mksfx
