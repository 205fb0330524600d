// Joins the stub and an archive into one self-extracting file.
#pragma once

#include "authenticity_record.h"
#include "config_block.h"
#include "folder_archive.h"
#include "installer_defaults.h"
#include "integrity_seal.h"
#include "part_size.h"

#include <string>

namespace mksfx {

struct SfxRequest {
    std::string stubPath;
    std::string archivePath;  // or the folder to pack, with packFolder
    bool packFolder = false;
    FolderPackOptions folderOptions;
    std::string outputPath;
    PartSize split;  // --split: cut a whole archive into parts of at most this size, part 1 counted whole
    ConfigBlockRequest config;
    InstallerDefaults installer;  // with packFolder: store the installer's default options
    AuthenticityRequest authenticity;
    bool integrity = true;  // the integrity record; --no-integrity leaves it out
    SigningRequest signing;
};

// Writes the stub, then the configuration block (with the integrity item, and any other item asked for), then
// the archive (marked when asked) with its offsets moved, and seals the file last (signs it when asked); a split set
// puts part 1 behind them and the other parts beside OUTPUT. Throws MksfxError and leaves no output when the archive
// cannot be used. Offsets that the move takes to 4 GiB or past go into Zip64 form. With packFolder the folder is packed
// into an archive first (in a scratch directory), which then goes the same way, with the installer's default options
// when asked; an output inside the folder is refused.
void writeSelfExtractor(const SfxRequest& request);

}  // namespace mksfx
