/*
 * Keeps a growing array of directories, each with its mode, identity, times and depth, and applies
 * them all together in applyAll. Deepest comes first, and each directory is reached through a
 * handle that TargetDirectory opens against the identity it was given. The list is emptied
 * afterwards.
 */
#include "extract/directory_modes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file_attributes.h"
#include "platform/platform_file.h"

DirectoryModes::DirectoryModes() = default;
DirectoryModes::~DirectoryModes() = default;

// The capacity starts at 16 and doubles. A failed allocation returns false and leaves the items
// already kept untouched. Depth counts the slashes: "a/b/c/" has depth 3.
bool DirectoryModes::add(const char* path, uint32_t mode, const FileIdentity& identity, const DirectoryTimes& times) {
    if (count_ == capacity_) {
        const size_t capacity = capacity_ ? 2 * capacity_ : 16;
        std::unique_ptr<Item[]> grown(new (std::nothrow) Item[capacity]);
        if (!grown) return false;
        for (size_t i = 0; i < count_; ++i) grown[i] = std::move(items_[i]);
        items_ = std::move(grown);
        capacity_ = capacity;
    }
    const size_t length = std::strlen(path);
    Item& item = items_[count_];
    item.path.reset(new (std::nothrow) char[length + 1]);
    if (!item.path) return false;
    std::memcpy(item.path.get(), path, length + 1);
    item.mode = mode;
    item.identity = identity;
    item.times = times;
    item.depth = static_cast<size_t>(std::count(path, path + length, '/'));
    ++count_;
    return true;
}

void DirectoryModes::applyAll(TargetDirectory& target) {
    // The sort is stable, so directories of equal depth keep the order they were added in. A
    // directory that cannot be opened against its identity is skipped.
    std::stable_sort(items_.get(), items_.get() + count_,
                     [](const Item& a, const Item& b) { return a.depth > b.depth; });
    for (size_t i = 0; i < count_; ++i) {
        PlatformHandle directory = target.openDirectory(items_[i].path.get(), items_[i].identity);
        if (directory == INVALID_HANDLE_VALUE) continue;
        platformSetHandlePermissions(directory, items_[i].mode);
        // Through the open directory, which a link put at its name meanwhile cannot redirect.
        const DirectoryTimes& times = items_[i].times;
        if (times.access.present || times.modify.present)
            platformSetFileTimes(directory, "", times.access, times.modify);
        platformClose(directory);
    }
    items_.reset();
    count_ = capacity_ = 0;
}
