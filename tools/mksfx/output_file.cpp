#include "output_file.h"

#include "input_file.h"
#include "mksfx_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mksfx {
namespace {

constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;

// The temporary file must be on the same file system as the target for rename to work.
std::string temporaryPattern(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + ".tmp-XXXXXX";
}

} // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    std::string pattern = temporaryPattern(target_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
    temporary_ = name.data();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
}

void OutputFile::copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
    while (length > 0) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, COPY_BUFFER_SIZE));
        write(input.readAt(offset, chunk));
        offset += chunk;
        length -= chunk;
    }
}

void OutputFile::commit(unsigned permissions) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, static_cast<mode_t>(permissions) & ~mask) != 0 || ::fsync(fd_) != 0)
        throw MksfxError(target_ + ": " + std::strerror(errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw MksfxError(target_ + ": " + std::strerror(errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw MksfxError(target_ + ": " + std::strerror(errno));
    committed_ = true;
}

} // namespace mksfx
