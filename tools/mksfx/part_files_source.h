// The parts of a set read as one run of bytes, for the integrity record's digest: the parts the builder has
// just written, or those --verify and --list check.
#pragma once

#include "format/record_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mksfx {

struct PartFile {
    std::string path;
    std::uint64_t size = 0;
};

class PartFilesSource : public RecordSource {
public:
    explicit PartFilesSource(std::vector<PartFile> parts) : parts_(std::move(parts)) {}
    ~PartFilesSource();
    PartFilesSource(const PartFilesSource&) = delete;
    PartFilesSource& operator=(const PartFilesSource&) = delete;

    std::uint64_t length() const;
    // False when a part cannot be opened or read, or is shorter than its size.
    bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

private:
    bool open(std::size_t part);

    std::vector<PartFile> parts_;
    // One part open at a time: a set may have far more parts than a process may hold open.
    std::size_t openPart_ = 0;
    int fd_ = -1;
};

}  // namespace mksfx
