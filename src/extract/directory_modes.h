#pragma once
// The modes of the directories this run made for directory entries, set once their contents are out:
// a directory stored read-only (or without search permission) would otherwise refuse the entries inside
// it. Deepest first, so that every directory is still reachable when its own mode is set.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/target_directory.h"

class DirectoryModes {
public:
    DirectoryModes();
    ~DirectoryModes();
    // path: below the target directory, normalised. False when there is no memory for it.
    bool add(const char* path, uint32_t mode, const FileIdentity& identity);
    // Sets every mode kept (on the directory that is still the one made), then forgets them.
    void applyAll(TargetDirectory& target);

private:
    struct Item {
        std::unique_ptr<char[]> path;
        uint32_t mode = 0;
        FileIdentity identity;
        size_t depth = 0;
    };
    std::unique_ptr<Item[]> items_;
    size_t count_ = 0;
    size_t capacity_ = 0;
};
