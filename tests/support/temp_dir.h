// A scratch directory for one test, and small file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Creates a fresh directory under $TMPDIR (or /tmp) and removes it with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const;
    std::string file(const std::string& rel) const;  // path() + "/" + rel
    // Create a file holding `bytes`, or a directory, below path(); both return its path.
    std::string write(const std::string& rel, std::string_view bytes) const;
    std::string directory(const std::string& rel) const;

private:
    std::string path_;
};

// These throw std::runtime_error on failure, which fails the calling test.
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
std::vector<std::uint8_t> readBytes(const std::string& path);
bool fileExists(const std::string& path);  // anything at path, a dangling link included
// Writes `bytes` at `offset` of the file at path (created when missing), leaving the rest of it as it was:
// bytes skipped past its end stay a hole.
void writeAt(const std::string& path, std::uint64_t offset, std::string_view bytes);
// Sets the access and modification times of path (of a link itself, not what it points to) to seconds.
void setTimes(const std::string& path, std::int64_t seconds);
// What the file at path takes on the disk, which stays far below its size while it is mostly holes.
std::uint64_t allocatedBytes(const std::string& path);
