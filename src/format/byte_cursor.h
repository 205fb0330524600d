#pragma once
// A little-endian reader over bytes of known length. Reading past the end gives 0 and marks the cursor
// failed, so a parser reads its fields one after another and asks once whether they were all there.
#include <cstddef>
#include <cstdint>

#include "format/little_endian.h"

class ByteCursor {
public:
    ByteCursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    uint8_t u8() { return take(1) ? bytes_[position_ - 1] : 0; }
    uint16_t le16() { return take(2) ? readLe16(bytes_ + position_ - 2) : 0; }
    uint32_t le32() { return take(4) ? readLe32(bytes_ + position_ - 4) : 0; }
    uint64_t le64() { return take(8) ? readLe64(bytes_ + position_ - 8) : 0; }
    // Steps over `count` bytes; the start of what was stepped over, or nullptr past the end.
    const uint8_t* skip(size_t count) { return take(count) ? bytes_ + position_ - count : nullptr; }

    bool ok() const { return !failed_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

private:
    bool take(size_t count) {
        if (failed_ || count > size_ - position_) {
            failed_ = true;
            return false;
        }
        position_ += count;
        return true;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};
