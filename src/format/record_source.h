#pragma once
// Where a format function reads records that stand apart in a file, without doing the I/O itself.
#include <cstddef>
#include <cstdint>

// Reads `count` bytes at `offset`; false when they are not all there. The stub reads through its stream,
// the builder through its input file.
class RecordSource {
public:
    virtual bool readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;

protected:
    ~RecordSource() = default;
};
