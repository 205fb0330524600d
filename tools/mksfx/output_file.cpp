/*
 * Writes a file through a temporary beside its target, which replaces the target only at commit.
 * The constructor makes the temporary with mkostemp inside makeListed, and the destructor removes
 * it unless commit succeeded. write, skip and writeKeepingHoles append in order: size_ holds the
 * logical length, and endsInHole_ marks that the last bytes were skipped rather than written.
 * writeAt patches earlier bytes without moving the append position. copyFrom carries the input's
 * holes and zero blocks over as holes. settleLength must run before the length is read or the file
 * read back, and commit runs finish and then the rename.
 */
#include "output_file.h"

#include "input_file.h"
#include "mksfx_error.h"
#include "signal_cleanup.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mksfx {
namespace {

constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;
// Runs of zeros this long, aligned in the output, are left as holes rather than written.
constexpr std::size_t HOLE_BLOCK_SIZE = 4096;

bool allZeros(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// The temporary file must be on the same file system as the target for rename to work.
std::string temporaryPattern(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // "out/setup.run" gives "out/.setup.run.tmp-XXXXXX", and mkostemp replaces the six X
    // characters.
    return dir + "." + base + ".tmp-XXXXXX";
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    std::string pattern = temporaryPattern(target_);
    temporary_ = makeListed(Leftover::File, [&] {
        // mkostemp writes the chosen name into its buffer, so it needs a writable, null-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
        return std::string(name.data());
    });
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    // An uncommitted temporary is unlinked through settleListed.
    if (!committed_) settleListed(temporary_, [&] { ::unlink(temporary_.c_str()); });
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // Interrupted writes are retried, and short writes loop until every byte is out.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
        endsInHole_ = false;
    }
}

void OutputFile::skip(std::uint64_t length) {
    if (length == 0) return;
    // Seeking past the end leaves a hole; the file's length does not grow until more is written or
    // settleLength truncates.
    if (::lseek(fd_, static_cast<off_t>(length), SEEK_CUR) < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
    size_ += length;
    endsInHole_ = true;
}

// Writes the bytes, leaving out whole output blocks of zeros.
void OutputFile::writeKeepingHoles(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t run = 0;  // bytes from the front to write, up to the first zero block
        for (;;) {
            // piece reaches at most the next HOLE_BLOCK_SIZE boundary of the output. With size_ at
            // 4000, the first piece is 96 bytes, and later pieces start aligned.
            std::size_t piece =
                std::min<std::size_t>(bytes.size() - run, HOLE_BLOCK_SIZE - (size_ + run) % HOLE_BLOCK_SIZE);
            // Only a whole, aligned block of zeros ends the run; shorter zero pieces are written
            // like any data.
            if (piece == 0 || (piece == HOLE_BLOCK_SIZE && allZeros(bytes.substr(run, piece)))) break;
            run += piece;
        }
        if (run > 0) {
            write(bytes.substr(0, run));
            bytes.remove_prefix(run);
        }
        std::size_t zeros = 0;
        // Consecutive aligned zero blocks are skipped together; a zero tail shorter than a block
        // is written on the next pass.
        while (bytes.size() - zeros >= HOLE_BLOCK_SIZE && allZeros(bytes.substr(zeros, HOLE_BLOCK_SIZE)))
            zeros += HOLE_BLOCK_SIZE;
        skip(zeros);
        bytes.remove_prefix(zeros);
    }
}

void OutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        // pwrite leaves the file offset alone, so appending continues where it stopped.
        ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MksfxError(target_ + ": " + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

void OutputFile::copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length,
                          const CopyObserver& seen) {
    const std::uint64_t end = offset + length;
    const int in = input.descriptor();
    while (offset < end) {
        // The input's holes are skipped without reading them. A file system that cannot tell where they
        // are gives the whole file as data, and the zero blocks make the holes instead.
        off_t data = ::lseek(in, static_cast<off_t>(offset), SEEK_DATA);
        // ENXIO means no data from offset to the file's end, so the rest is a hole; any other
        // error treats offset as the start of data.
        std::uint64_t dataStart = data < 0 ? (errno == ENXIO ? end : offset) : static_cast<std::uint64_t>(data);
        dataStart = std::min(dataStart, end);
        // The observer sees a hole as an empty view with its length, and data as bytes with length
        // 0.
        if (seen && dataStart > offset) seen({}, dataStart - offset);
        skip(dataStart - offset);
        offset = dataStart;
        if (offset == end) break;
        off_t hole = ::lseek(in, static_cast<off_t>(offset), SEEK_HOLE);
        std::uint64_t dataEnd = hole < 0 ? end : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
        // A hole reported at or before offset is ignored, and the rest of the range is copied as
        // data.
        if (dataEnd <= offset) dataEnd = end;
        while (offset < dataEnd) {
            std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(dataEnd - offset, COPY_BUFFER_SIZE));
            std::string bytes = input.readAt(offset, chunk);
            if (seen) seen(bytes, 0);
            writeKeepingHoles(bytes);
            offset += chunk;
        }
    }
}

void OutputFile::settleLength() {
    // A hole at the end is made by the file's length alone.
    if (endsInHole_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
        throw MksfxError(target_ + ": " + std::strerror(errno));
    endsInHole_ = false;
}

void OutputFile::finish(unsigned permissions) {
    if (fd_ < 0) return;
    // The umask can only be read by setting it, so it is put straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    settleLength();
    // fsync runs before close and rename, so the content is on disk before it takes the target's
    // name.
    if (::fchmod(fd_, static_cast<mode_t>(permissions) & ~mask) != 0 || ::fsync(fd_) != 0)
        throw MksfxError(target_ + ": " + std::strerror(errno));
    int fd = fd_;
    // fd_ is cleared before close, so a failed close is not retried by the destructor and a second
    // finish returns early.
    fd_ = -1;
    if (::close(fd) != 0) throw MksfxError(target_ + ": " + std::strerror(errno));
}

void OutputFile::commit(unsigned permissions) {
    finish(permissions);
    // committed_ is set only after the rename succeeds, so a failed rename still lets the
    // destructor remove the temporary.
    settleListed(temporary_, [&] {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw MksfxError(target_ + ": " + std::strerror(errno));
    });
    committed_ = true;
}

}  // namespace mksfx
