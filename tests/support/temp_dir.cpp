/*
 * Scratch directories and file helpers for tests. TempDir makes a unique directory with mkdtemp;
 * when destroyed, it gives owner permissions back throughout the tree, then removes it. The free
 * functions read, write, patch and inspect files, and turn each system failure into a
 * std::runtime_error naming the path and the strerror text.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// Tests may leave directories without write or search permission; give them back before
// removing, or remove_all cannot descend into them.
void makeRemovable(const fs::path& dir) {
    std::error_code ec;
    // Permissions are added before the directory is listed, since listing needs read and search
    // rights; errors are ignored, so cleanup gets as far as it can.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Links to directories are skipped, so nothing outside the tree has its permissions
        // changed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) makeRemovable(it->path());
    }
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the trailing XXXXXX in place, so the
    // buffer must be writable and NUL-terminated.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavro-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) fail("cannot create", pattern, errno);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    makeRemovable(path_);
    // The error_code overload keeps the destructor from throwing; whatever cannot be removed is
    // left behind.
    fs::remove_all(path_, ec);
}

const std::string& TempDir::path() const { return path_; }

std::string TempDir::file(const std::string& rel) const { return path_ + "/" + rel; }

std::string TempDir::write(const std::string& rel, std::string_view bytes) const {
    writeFile(file(rel), bytes);
    return file(rel);
}

std::string TempDir::directory(const std::string& rel) const {
    // Fails when the entry already exists or its parent is missing; the umask narrows the 0777
    // mode.
    if (::mkdir(file(rel).c_str(), 0777) != 0) fail("cannot create", file(rel), errno);
    return file(rel);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create", path, errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check catches errors raised while the buffer is flushed.
    out.close();
    if (!out) fail("cannot write", path, errno);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open", path, errno);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as a failure: reading to the end sets eof and fail, which is expected.
    if (in.bad()) fail("cannot read", path, errno);
    return bytes;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::string bytes = readFile(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void writeAt(const std::string& path, std::uint64_t offset, std::string_view bytes) {
    // There is no O_TRUNC, so bytes outside the written range keep their values.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open", path, errno);
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // errno is saved before close can change it. A short write sets no errno of its own, so it is
    // reported as EIO.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(bytes.size())) fail("cannot write", path, written < 0 ? error : EIO);
}

void setTimes(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set the times of", path, errno);
}

std::uint64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot stat", path, errno);
    // st_blocks counts 512-byte units, so 8 blocks give 4096 bytes; stat follows links.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}
