#pragma once
// Symbolic-link entries under LINKS: which entries are links, and the checks that keep a link, and
// everything reached through it, inside the target directory. Links are made after every other entry.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

struct CentralEntry;

// An entry made on Unix whose mode says symbolic link.
bool isLinkEntry(const CentralEntry& entry);

// The entry's path below the target directory as this run writes it: forward slashes, lower case when
// asked, the last component alone without DIRECTORIES, no trailing slash. False when it does not fit.
bool entryPathBelowTarget(const CentralEntry& entry, char* out, size_t size);

// The paths below the target directory of all the archive's entries, each built once and sorted, so that
// checking a link costs lookups rather than walks over the whole directory per folder of its path and
// target. Kept only while links are checked: one path per entry (entries whose path does not fit have
// none, as they never reach the disk under a path of their own).
class EntryPaths {
public:
    // Null when there is no memory for them. entries stay as they are while the paths are in use.
    static std::unique_ptr<EntryPaths> create(const CentralEntry* const* entries, uint32_t count);
    ~EntryPaths();

    // Whether an entry other than self (null: any entry) has the path text[0, length) / a path inside it.
    bool anyAt(const char* text, size_t length, const CentralEntry* self) const;
    bool anyInside(const char* text, size_t length, const CentralEntry* self) const;
    // Whether a link entry other than self (null: any entry) has the path text[0, length).
    bool linkAt(const char* text, size_t length, const CentralEntry* self) const;

private:
    struct Item {
        const char* path;
        uint32_t index;  // in entries_
        bool link;
    };
    struct Key {
        const char* text;
        size_t length;
        bool inside;  // the key is text[0, length) followed by '/'
    };
    EntryPaths() = default;
    // The first item whose path is not below key.
    const Item* lowerBound(const Key& key) const;
    bool matches(const Item* item, const Key& key) const;
    bool isOther(const Item& item, const CentralEntry* self) const { return entries_[item.index] != self; }

    const CentralEntry* const* entries_ = nullptr;
    std::unique_ptr<char[]> text_;
    std::unique_ptr<Item[]> items_;
    size_t count_ = 0;
};

// Whether a link at linkPath (below the target directory) may be made: no other entry of the archive has
// its path or a path inside it, and no link entry's path is one of its folders, so nothing is ever written
// through a link of the archive's and no link is made in place of a file or directory of the archive.
bool linkPathIsFree(const EntryPaths& paths, const CentralEntry& self, const char* linkPath);

// Whether target, read from the folder of linkPath, stays inside the target directory: not absolute, not
// empty, no step above the target directory, and no folder on the way that is a link entry of the
// archive (a link made by this run is never followed).
bool linkTargetStaysInside(const EntryPaths& paths, const char* linkPath, const char* target);

// The links accepted during the walk over the entries, made when it is over.
class PendingLinks {
public:
    PendingLinks();
    ~PendingLinks();
    // path: as shown; relative: below the target directory, or null for a name the user typed. False when
    // there is no memory for it.
    bool add(const char* path, const char* relative, const char* target);
    // Calls make(path, relative, target) for each link in the order added, then forgets them.
    template <typename Make>
    void makeAll(Make make) {
        for (Node* node = first_.get(); node; node = node->next.get())
            make(node->path, node->hasRelative ? node->relative : nullptr, node->target);
        clear();
    }
    void clear();

private:
    struct Node {
        char path[MAX_PATH_SIZE + 1] = {};
        char relative[MAX_PATH_SIZE + 1] = {};
        bool hasRelative = false;
        char target[MAX_PATH_SIZE] = {};
        std::unique_ptr<Node> next;
    };
    std::unique_ptr<Node> first_;
    Node* last_ = nullptr;
};
