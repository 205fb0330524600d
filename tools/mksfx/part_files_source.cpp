/*
 * Presents a list of files, each taken to have its recorded size, as one run of bytes whose length
 * is the sum of those sizes. readAt maps an offset to a part and a position in it and reads across
 * part ends. It opens parts through open, which keeps a single descriptor and reuses it while the
 * same part is read.
 */
#include "part_files_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace mksfx {

PartFilesSource::~PartFilesSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t PartFilesSource::length() const {
    std::uint64_t total = 0;
    for (const PartFile& part : parts_) total += part.size;
    return total;
}

bool PartFilesSource::open(std::size_t part) {
    if (fd_ >= 0 && openPart_ == part) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(parts_[part].path.c_str(), O_RDONLY | O_CLOEXEC);
    openPart_ = part;
    return fd_ >= 0;
}

bool PartFilesSource::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    // Whole parts are skipped first, zero-size ones included: an offset of 150 over parts of 100
    // and 100 lands 50 bytes into the second.
    std::size_t part = 0;
    while (part < parts_.size() && offset >= parts_[part].size) offset -= parts_[part++].size;
    while (count > 0) {
        if (part == parts_.size() || !open(part)) return false;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, parts_[part].size - offset));
        while (take > 0) {
            ssize_t n = ::pread(fd_, buffer, take, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer += n;
            offset += static_cast<std::uint64_t>(n);
            take -= static_cast<std::size_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        ++part;
        offset = 0;
    }
    return true;
}

}  // namespace mksfx
