// A private directory under $TMPDIR (or /tmp) for the builder's intermediate files, removed with what it
// holds when the builder is done with it, whether it succeeded, failed or was ended by a signal.
#pragma once

#include <string>

namespace mksfx {

class ScratchDirectory {
public:
    ScratchDirectory();  // throws MksfxError
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace mksfx
