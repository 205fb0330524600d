// A file the builder reads from: the stub or the archive.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

class InputFile {
public:
    // Throws MksfxError when it cannot be opened; without follow, a symbolic link is refused.
    explicit InputFile(std::string path, bool follow = true);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    int descriptor() const { return fd_; }

    // Whether path names this very file (a link to it included).
    bool isSameFileAs(const std::string& path) const;

    // Exactly count bytes from offset; throws MksfxError when the file is shorter.
    std::string readAt(std::uint64_t offset, std::size_t count) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace mksfx
