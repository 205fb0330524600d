// Joins the stub and an archive into one self-extracting file.
#pragma once

#include "authenticity_record.h"
#include "config_block.h"

#include <string>

namespace mksfx {

struct SfxRequest {
    std::string stubPath;
    std::string archivePath;
    std::string outputPath;
    std::string splitSize;  // --split: cut a whole archive into parts of this size (as zip -s takes it)
    ConfigBlockRequest config;
    AuthenticityRequest authenticity;
};

// Writes the stub, then the configuration block when one is asked for, then the archive (marked when asked)
// with its offsets moved; a split set puts part 1 behind them and the other parts beside OUTPUT. Throws
// MksfxError and leaves no output when the archive cannot be used or the result would not fit the 32-bit
// offsets.
void writeSelfExtractor(const SfxRequest& request);

} // namespace mksfx
