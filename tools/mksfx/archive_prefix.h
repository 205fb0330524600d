// What the output holds in front of the archive's first byte: the stub, and anything else the builder
// places between the stub and the archive. Every offset counted from the archive's start moves by size().
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace mksfx {

class InputFile;
class OutputFile;

class ArchivePrefix {
public:
    // configBlock: the padding and the configuration block that follow the stub, or nothing.
    ArchivePrefix(const InputFile& stub, std::string configBlock) : stub_(stub), configBlock_(std::move(configBlock)) {}

    std::uint64_t size() const;
    void writeTo(OutputFile& output) const;

private:
    const InputFile& stub_;
    std::string configBlock_;
};

}  // namespace mksfx
