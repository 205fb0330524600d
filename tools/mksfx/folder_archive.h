// Packs a folder into a ZIP archive: deflate at a chosen level (stored when deflate does not make an entry
// smaller), UTF-8 names, Unix host with each entry's mode, the DOS date-time and the Unix time block.
#pragma once

#include "folder_scan.h"

#include <string>

namespace mksfx {

struct FolderPackOptions {
    FolderScanOptions scan;
    int level = 6;          // 0 stores every entry
    unsigned threads = 0;   // 0: as many as the machine has
    bool progress = false;  // a progress line on standard error
};

// libdeflate's levels: 10 to 12 search far harder for a little less size.
constexpr int MAX_LEVEL = 12;

// What the packed folder holds, as far as the options stored for its run depend on it.
struct FolderSummary {
    bool anyLink = false;         // a symbolic link packed as a link (--links)
    std::size_t longestName = 0;  // bytes of the longest entry name
};

// Writes the archive of the folder's entries to archivePath. The bytes depend only on the folder, the
// level and the times asked for, never on the number of threads. Zip64 records are written where they are
// needed (65,535 entries or more, a size or offset of 4 GiB or more) and nowhere else. Files of 4 GiB or
// more are stored, copied with their holes. Throws MksfxError when the folder holds something that cannot
// be packed. Answers what the options stored for the run need to know of the folder.
FolderSummary packFolder(const std::string& folder, const FolderPackOptions& options, const std::string& archivePath);

}  // namespace mksfx
