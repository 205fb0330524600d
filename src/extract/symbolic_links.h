#pragma once
// Symbolic-link entries under LINKS: which entries are links, and the checks that keep a link, and
// everything reached through it, inside the target directory. Links are made after every other entry.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

class ArchiveContext;
struct CentralEntry;

// An entry made on Unix whose mode says symbolic link.
bool isLinkEntry(const CentralEntry& entry);

// The entry's path below the target directory as this run writes it: forward slashes, lower case when
// asked, the last component alone without DIRECTORIES, no trailing slash. False when it does not fit.
bool entryPathBelowTarget(const CentralEntry& entry, char* out, size_t size);

// Whether a link at linkPath (below the target directory) may be made: no other entry of the archive has
// its path or a path inside it, and no link entry's path is one of its folders, so nothing is ever written
// through a link of the archive's and no link is made in place of a file or directory of the archive.
bool linkPathIsFree(const ArchiveContext& context, const CentralEntry& self, const char* linkPath);

// Whether target, read from the folder of linkPath, stays inside the target directory: not absolute, not
// empty, no step above the target directory, and no folder on the way that is a link entry of the
// archive (a link made by this run is never followed).
bool linkTargetStaysInside(const ArchiveContext& context, const char* linkPath, const char* target);

// The links accepted during the walk over the entries, made when it is over.
class PendingLinks {
public:
    PendingLinks();
    ~PendingLinks();
    // False when there is no memory for it.
    bool add(const char* path, const char* target);
    // Calls make for each link in the order added, then forgets them.
    template <typename Make>
    void makeAll(Make make) {
        for (Node* node = first_.get(); node; node = node->next.get()) make(node->path, node->target);
        clear();
    }
    void clear();

private:
    struct Node {
        char path[MAX_PATH_SIZE + 1] = {};
        char target[MAX_PATH_SIZE] = {};
        std::unique_ptr<Node> next;
    };
    std::unique_ptr<Node> first_;
    Node* last_ = nullptr;
};
