/*
 * Opens a regular file read-only once and keeps its descriptor and its fstat size for the object's
 * life. Reads use pread at explicit offsets, so they share no file position.
 */
#include "input_file.h"

#include "mksfx_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace mksfx {

InputFile::InputFile(std::string path, bool follow) : path_(std::move(path)) {
    // O_NOFOLLOW makes open fail when the last step of the path is a symbolic link. O_CLOEXEC
    // keeps the descriptor out of any program that is exec'd.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd_ < 0) throw MksfxError(path_ + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        // errno is saved first because close may overwrite it.
        int error = errno;
        ::close(fd_);
        throw MksfxError(path_ + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw MksfxError(path_ + ": not a regular file");
    }
    // The size is taken once, at open, so a later change to the file does not show in size().
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(fd_); }

bool InputFile::isSameFileAs(const std::string& path) const {
    struct stat mine, other;
    return ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

std::string InputFile::readAt(std::uint64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried, and a short read resumes where it stopped. A
        // return of 0 means the file ended before count bytes were read.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MksfxError(path_ + ": " + std::strerror(errno));
        if (n == 0) throw MksfxError(path_ + ": unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace mksfx
