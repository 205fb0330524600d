/*
 * Makes a uniquely named directory under /tmp with mkdtemp and removes it, with its contents, on
 * destruction. Copying is deleted so that only one object removes the directory. Helpers build
 * paths inside it, write files or make subdirectories, and return their paths.
 */
#pragma once
// A directory of its own for one test, removed with everything in it at the end.
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

class TempDirectory {
public:
    TempDirectory() {
        char pattern[] = "/tmp/tavro-platform-XXXXXX";
        // mkdtemp replaces the Xs of the pattern in place and returns it, or null on failure.
        const char* made = ::mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string file(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(*this / name, std::ios::binary) << bytes;
        return *this / name;
    }
    std::string directory(const std::string& name) const {
        ::mkdir((*this / name).c_str(), 0777);
        return *this / name;
    }

private:
    std::string path_;
};
