// The configuration block of a made file, found and read as the stub finds and reads it: for --list, and
// for the integrity item that --verify and --list check the file against.
#pragma once

#include "format/config_block.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mksfx {

class InputFile;

struct FoundConfigBlock {
    ConfigRecord record;  // kind None: no record in the stub's scan
    std::size_t at = 0;   // where the record stands
    std::uint32_t revision = 0;
    std::string block;             // descrambled; empty when unread
    const char* unread = nullptr;  // why the stub would not take the block, for Current and Earlier
    bool earlier() const { return record.kind == ConfigRecordKind::Earlier; }
};

// The first record with the signature within the stub's scan decides.
FoundConfigBlock findConfigBlock(const InputFile& file);

// The content of the block's integrity item; nothing when there is no block the stub takes, or no item.
std::optional<std::string> integrityItemOf(const FoundConfigBlock& found);

}  // namespace mksfx
