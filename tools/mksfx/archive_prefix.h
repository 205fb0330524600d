// What the output holds in front of the archive's first byte: the stub, and anything else the builder
// places between the stub and the archive. Every offset counted from the archive's start moves by size().
#pragma once

#include "config_block.h"

#include <cstdint>
#include <string>
#include <utility>

namespace mksfx {

class InputFile;
class OutputFile;

class ArchivePrefix {
public:
    // section: the padding and the configuration block that follow the stub, or nothing.
    ArchivePrefix(const InputFile& stub, ConfigSection section) : stub_(stub), section_(std::move(section)) {}

    std::uint64_t size() const;
    void writeTo(OutputFile& output) const;
    // Where the integrity item's content stands in the program file; false when the block holds none.
    bool hasIntegrityItem() const { return section_.hasIntegrityItem; }
    std::uint64_t integrityItemAt() const { return section_.integrityItemAt; }
    const std::string& withoutItemBecause() const { return section_.withoutItemBecause; }

private:
    const InputFile& stub_;
    ConfigSection section_;
};

}  // namespace mksfx
