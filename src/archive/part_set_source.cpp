/*
 * Presents the parts of a split set as one run of offsets for RecordSource reads. open names each
 * part, adds up their sizes into starts_ and closes the stream. readAt then maps an offset to its
 * part through starts_, reopening a file only when the part differs from the one held, and reads
 * across part boundaries. Call open before readAt.
 */
#include "archive/part_set_source.h"

#include <new>

#include "archive/volume_set.h"
#include "platform/file_system.h"
#include "platform/platform_file.h"

void PartSetSource::partName(uint32_t part, char* name, size_t size) const {
    name[0] = '\0';
    // Part 1 is checked first, so a one-part set reads the program file itself, never a companion.
    if (part == 1) {
        copyText(name, size, firstPart_);
        return;
    }
    // The last part is the ".zip" companion, whatever the numbered names would say.
    if (part == partCount_) {
        if (!findSplitCompanion(firstPart_, name, size)) name[0] = '\0';
        return;
    }
    // A middle part goes by a numbered name only: the unnumbered ".zip" is the last part, never this one.
    char candidate[MAX_PATH_SIZE];
    // Only indices 1 to 3 are tried: index 0 names part 1 alone, and index 4 names the unnumbered
    // last part.
    for (int index = 1; index <= 3 && splitPartName(firstPart_, part, index, candidate, sizeof candidate); ++index) {
        if (candidate[0] != '\0' && isPresentFile(candidate)) {
            copyText(name, size, candidate);
            return;
        }
    }
}

bool PartSetSource::openPart(uint32_t part) {
    stream_.reset();
    openIndex_ = 0;
    char name[MAX_PATH_SIZE];
    partName(part, name, sizeof name);
    if (name[0] == '\0') return false;
    stream_.reset(new (std::nothrow) FileStream(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL));
    if (!stream_ || !stream_->isOpen()) {
        stream_.reset();
        return false;
    }
    openIndex_ = part;
    return true;
}

bool PartSetSource::open(const char* firstPart, uint32_t partCount) {
    firstPart_ = firstPart;
    // A count of zero becomes one part, and counts above PART_LIMIT are cut to it, which bounds
    // starts_.
    partCount_ = partCount == 0 ? 1 : partCount > PART_LIMIT ? PART_LIMIT : partCount;
    starts_.reset(new (std::nothrow) uint64_t[partCount_ + 1]);
    if (!starts_) return false;
    length_ = 0;
    for (uint32_t part = 1; part <= partCount_; ++part) {
        starts_[part - 1] = length_;
        // A part that fails to open adds no bytes, so parts of 100, missing and 50 bytes give
        // starts 0, 100, 100, 150.
        if (openPart(part)) length_ += stream_->size64();
    }
    starts_[partCount_] = length_;
    stream_.reset();
    openIndex_ = 0;
    return true;
}

bool PartSetSource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
    while (count != 0) {
        if (offset >= length_) return false;
        uint32_t part = 1;
        while (starts_[part] <= offset) ++part;
        if (openIndex_ != part && !openPart(part)) return false;
        const uint64_t within = offset - starts_[part - 1];
        const uint64_t left = starts_[part] - offset;
        // Each read stays inside its part and under 0x40000000 bytes, so it fits read's 32-bit
        // count.
        const uint32_t chunk = static_cast<uint32_t>(count < left ? (count < 0x40000000 ? count : 0x40000000) : left);
        if (stream_->seek64(static_cast<int64_t>(within), SEEK_ORIGIN_BEGIN) != within) return false;
        uint32_t got = 0;
        if (stream_->read(buffer, chunk, &got) != STREAM_OK || got != chunk) return false;
        buffer += chunk;
        offset += chunk;
        count -= chunk;
    }
    return true;
}
