// The entries a folder gives: its regular files and directories, named relative to it and sorted, so that
// the same folder always gives the same list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mksfx {

struct FolderEntry {
    std::string name;  // relative, '/' between steps, a directory's ending in '/'
    std::string path;  // where to read it
    bool directory = false;
    bool link = false;  // a symbolic link packed as a link (--links)
    std::string linkTarget;
    unsigned mode = 0;          // type and permission bits
    std::int64_t modified = 0;  // seconds since 1970 UTC
    std::uint64_t size = 0;
};

struct FolderScanOptions {
    bool follow = false;                // --follow: a symbolic link stands for what it points to
    bool links = false;                 // --links: a symbolic link is packed as a link, its target as data
    std::optional<std::int64_t> mtime;  // --mtime / SOURCE_DATE_EPOCH: every entry's time
};

// The longest name the extractor can make, in bytes.
constexpr std::size_t MAX_ENTRY_NAME = 259;

// Walks the folder. Throws MksfxError naming the first thing it cannot pack: a symbolic link (unless
// follow or links), a special file, something it cannot read, a name that is too long or not UTF-8.
std::vector<FolderEntry> scanFolder(const std::string& folder, const FolderScanOptions& options);

}  // namespace mksfx
