// Moving an archive behind other bytes: every stored offset grows by what now precedes it.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

struct ZipLayout;

// Adds shift to every central header's local header offset and to the directory's offset, then writes the
// directory's offset, size and entry count into the end records (so a directory that grew since it was
// read is counted too). An offset that reaches 4 GiB moves into Zip64 form: a central header's into its
// Zip64 block (made when it has none), the directory's into a Zip64 end record and locator (made when the
// archive has none). A 32-bit field of the end record that holds the Zip64 mark keeps it. Throws
// MksfxError naming `path` when a central header has no room left in its extra field for a Zip64 offset.
void shiftOffsets(ZipLayout& layout, std::uint64_t shift, const std::string& path);

}  // namespace mksfx
