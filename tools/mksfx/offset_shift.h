// Moving an archive behind other bytes: every stored offset grows by what now precedes it.
#pragma once

#include <cstdint>

namespace mksfx {

struct ZipLayout;

// Adds shift to the end record's directoryOffset and to every central header's
// localHeaderOffset, in layout.tail and in the layout's own offsets. The caller makes sure the
// result stays below 4 GiB.
void shiftOffsets(ZipLayout& layout, std::uint32_t shift);

} // namespace mksfx
