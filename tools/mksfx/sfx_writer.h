// Joins the stub and an archive into one self-extracting file.
#pragma once

#include <string>

namespace mksfx {

struct SfxRequest {
    std::string stubPath;
    std::string archivePath;
    std::string outputPath;
    std::string splitSize; // --split: cut a whole archive into parts of this size (as zip -s takes it)
};

// Writes stub, then the archive with its offsets moved (a split set: part 1 behind the stub, the other
// parts beside OUTPUT); throws MksfxError and leaves no output
// when the archive cannot be used or the result would not fit the 32-bit offsets.
void writeSelfExtractor(const SfxRequest& request);

} // namespace mksfx
