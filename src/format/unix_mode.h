#pragma once
// The host system that made an entry, and the Unix mode such an entry carries in its external attributes.
#include <cstdint>

namespace zip_format {

// The high byte of "version made by": the Unix world.
constexpr uint8_t HOST_UNIX = 3;
// A Unix-made entry's mode stands in the high half of its external attributes.
constexpr unsigned UNIX_MODE_SHIFT = 16;
// The mode's file type and its permission bits.
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_TYPE_REGULAR = 0100000, UNIX_TYPE_DIRECTORY = 0040000, UNIX_TYPE_LINK = 0120000;
constexpr uint32_t UNIX_PERMISSIONS = 0777;

constexpr uint32_t unixModeOf(uint32_t externalAttributes) { return externalAttributes >> UNIX_MODE_SHIFT; }
constexpr uint32_t unixTypeOf(uint32_t mode) { return mode & UNIX_TYPE_MASK; }

}  // namespace zip_format
