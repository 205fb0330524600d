// What the output holds in front of the archive's first byte: the stub, and anything else the builder
// places between the stub and the archive. Every offset counted from the archive's start moves by size().
#pragma once

#include <cstdint>

namespace mksfx {

class InputFile;
class OutputFile;

class ArchivePrefix {
public:
    explicit ArchivePrefix(const InputFile& stub) : stub_(stub) {}

    std::uint64_t size() const;
    void writeTo(OutputFile& output) const;

private:
    const InputFile& stub_;
};

} // namespace mksfx
