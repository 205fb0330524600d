#pragma once
// The bytes of an archive file, or of every part of a split set in order, as one run of bytes: what the
// integrity check digests before the directory is read. The parts are found by the names the volume code
// opens them by; a part that is missing adds no bytes, so that the set comes out shorter than its record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/record_source.h"
#include "platform/stream.h"

class PartSetSource final : public RecordSource {
public:
    // Sets of more parts than this are not looked for: the numbered names end below it.
    static constexpr uint32_t PART_LIMIT = 999;

    // The set whose first part (the program file) is `firstPart` and which has `partCount` parts; false
    // when memory is short.
    bool open(const char* firstPart, uint32_t partCount);
    uint64_t length() const { return length_; }
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    // The name part `part` (1-based) is found under, empty when none is there.
    void partName(uint32_t part, char* name, size_t size) const;
    bool openPart(uint32_t part);

    const char* firstPart_ = nullptr;
    uint32_t partCount_ = 0;
    uint64_t length_ = 0;
    std::unique_ptr<uint64_t[]> starts_;  // each part's first byte in the set, and the set's end
    uint32_t openIndex_ = 0;              // the part the stream holds, 0 for none
    std::unique_ptr<FileStream> stream_;
};
