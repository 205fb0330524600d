// Split sets as Info-ZIP zip -s makes them (NAME.z01, NAME.z02, ..., NAME.z100, ..., NAME.zip), turned into
// a self-extracting set: part 1 behind the stub in OUTPUT, every later part under the name the stub looks
// for beside it.
#pragma once

#include "format/central_values.h"
#include "format/zip_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mksfx {

class ArchivePrefix;
class InputFile;
class OutputFile;
class Sealing;
struct LocatedEnd;

// The signature that opens the archive in part 1 of a split set.
constexpr std::uint32_t SPLIT_MARKER_SIGNATURE = zip_format::zipSignature(zip_format::SPANNING_MARKER_KIND);
// The end record counts parts in 16 bits, and the stub finds them by those numbers.
constexpr std::uint32_t MAX_PARTS = 0xFFFF;

// Writes parts 0 to lastDisk of a set, each filled by fill(part, disk) under a temporary name beside its
// path pathOf(disk), part 1 executable and the others not; sealed when all are whole, and renamed onto their
// names only then, so that a failure leaves none of them behind.
void writeParts(std::uint32_t lastDisk, const std::function<std::string(std::uint32_t)>& pathOf,
                const std::function<void(OutputFile&, std::uint32_t)>& fill, const Sealing& sealing,
                const ArchivePrefix& prefix);

// Writes the disk number and local header offset of the central header at `pos` of `bytes` (read into `e`)
// where they stand: in the fixed fields, or in the Zip64 block when those hold the mark.
void writeHeaderPlace(std::string& bytes, std::size_t pos, const CentralValues& e, std::uint32_t disk,
                      std::uint64_t offset);

// Whether an archive is the last part of a split set: its end record stands on a disk other than the first.
bool isSplitSet(const LocatedEnd& end);

// The name of part `part` (1-based, at least 2) of the self-extracting set whose program file is `output`:
// OUTPUT less a final ".exe" or ".zip", then ".z02" ... ".z99", ".100" ...; the last part ends in ".zip".
std::string outputPartPath(const std::string& output, std::uint32_t part, bool last);

// Reads the set whose last part is `lastPart` (its end record at `end`) and writes OUTPUT and its parts. The directory
// is moved into the last part when it starts on an earlier one, since the stub reads it from the last part only. Throws
// MksfxError, leaving nothing behind, when the set cannot be used or a part would be written over one of the input's
// parts.
void writeSplitSelfExtractor(const InputFile& lastPart, const LocatedEnd& end, const ArchivePrefix& prefix,
                             const Sealing& sealing, const std::string& output);

}  // namespace mksfx
