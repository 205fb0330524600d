#pragma once
// The modes of the directories this run made for directory entries, set once their contents are out:
// a directory stored read-only (or without search permission) would otherwise refuse the entries inside
// it. Deepest first, so that every directory is still reachable when its own mode is set. The times a
// directory entry carries wait with them: every file made inside a directory changes its modification time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_attributes.h"
#include "platform/target_directory.h"

// The times a directory is given; a time that is not present stays as it is.
struct DirectoryTimes {
    FileTimeValue access;
    FileTimeValue modify;
};

class DirectoryModes {
public:
    DirectoryModes();
    ~DirectoryModes();
    // path: below the target directory, normalised. False when there is no memory for it.
    bool add(const char* path, uint32_t mode, const FileIdentity& identity, const DirectoryTimes& times = {});
    // Sets every mode and time kept (on the directory that is still the one made), then forgets them.
    void applyAll(TargetDirectory& target);

private:
    struct Item {
        std::unique_ptr<char[]> path;
        uint32_t mode = 0;
        FileIdentity identity;
        DirectoryTimes times;
        size_t depth = 0;
    };
    std::unique_ptr<Item[]> items_;
    size_t count_ = 0;
    size_t capacity_ = 0;
};
