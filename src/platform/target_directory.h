#pragma once
// The directory an extraction writes into, opened once: every file, folder and link of the run is made
// relative to it, one path component at a time, so that no text of a name can lead elsewhere. A symbolic
// link met on the way is followed only when this run did not make it (the user's own links in the target
// lead where they point), and never at the last component, which is the entry's own path.
//
// Paths given here are relative, '/'-separated and normalised by the caller: no empty, "." or ".."
// component.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"
#include "platform/platform_file.h"

// What identifies a file on this machine while it exists.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file created below the target: its handle, and where it stands (the folder's handle and the last
// component), which is all the clean-up after a break needs to remove it again. The folder's handle is the
// target directory's own, valid until its next call.
struct CreatedFile {
    PlatformHandle handle = INVALID_HANDLE_VALUE;
    PlatformHandle folder = INVALID_HANDLE_VALUE;
    char name[MAX_PATH_SIZE] = {};
};

class TargetDirectory {
public:
    // The directory named by base as the user gave it ("" for the current one), opened when first needed;
    // makeMissing: create it (and its parents) when it does not exist. Null without memory.
    static std::unique_ptr<TargetDirectory> create(const char* base, bool makeMissing);
    ~TargetDirectory();
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    enum class Kind { Missing, Directory, Link, Other };
    // What stands at path itself (a link is a link); Missing also when a folder on the way is missing.
    Kind kindOf(const char* path);
    // Creates the file at path for writing, its folders too when makeFolders; with replace, whatever
    // non-directory stands there is removed first (the caller asked about it), without, anything there is a
    // failure (EEXIST). The new file is made exclusively, never through a link. False on failure, with
    // nothing open.
    bool createFile(const char* path, bool makeFolders, CreatedFile* out, bool replace = true);
    // Makes the folders of path and path itself as a directory. madeNow tells whether the last one was made
    // by this call; identity is the directory's. False when it cannot be had.
    bool makeDirectory(const char* path, bool* madeNow, FileIdentity* identity);
    // Whether the directory of this identity was made by this run.
    bool madeByThisRun(const FileIdentity& identity) const;
    // Opens the directory at path (not through a link at path itself) when it is still the one of this
    // identity; INVALID_HANDLE_VALUE otherwise.
    PlatformHandle openDirectory(const char* path, const FileIdentity& identity);
    // Makes a symbolic link at path holding target, its folders too when makeFolders; a non-directory at
    // path is removed first. 0 success, 1 failure.
    int makeLink(const char* target, const char* path, bool makeFolders);

    // Why the last call that failed failed, as the system's text.
    const char* lastErrorText() const;
    // Whether that failure was the target directory itself refusing the run: it could not be opened or
    // made, or nothing could be made directly in it, for want of permission or on a read-only file system.
    // No later entry can fare better there.
    bool refusedByTarget() const { return refusedByTarget_; }

private:
    TargetDirectory() = default;
    bool openRoot();
    // The folder holding path's last component, walked from the deepest kept folder on its way (the root
    // when none); INVALID_HANDLE_VALUE on failure. last points at the last component within path. The
    // handle stays this object's (the root, or a kept folder, kept until the next walk).
    PlatformHandle openFolderOf(const char* path, bool makeFolders, const char** last);
    // Closes the kept folders from depth on.
    void forgetFoldersFrom(size_t depth);
    void forgetLastFolder() { forgetFoldersFrom(0); }
    // atRoot: folder is the target directory itself.
    PlatformHandle openComponent(PlatformHandle folder, const char* name, bool make, bool atRoot);
    // Keeps error as the reason of the failure (making something in the target itself when atRoot).
    void noteFailure(int error, bool atRoot);
    bool remember(const FileIdentity& identity, bool link);
    size_t slotOf(const FileIdentity& identity) const;
    bool isMadeLink(const FileIdentity& identity) const;

    struct Made {
        FileIdentity identity;
        bool link = false;
        bool used = false;
    };
    std::unique_ptr<char[]> base_;
    bool makeMissing_ = false;
    bool triedRoot_ = false;
    PlatformHandle root_ = INVALID_HANDLE_VALUE;
    // The folders of the last walk, each component's open, and their path below the root: keptPath_ up to
    // keptEnd_[i] is the path of kept_[i]. Entries come folder by folder, and a folder's entries often
    // come around its subfolders', so the next walk mostly starts from one of them. They were reached by
    // the rules of a walk, and stay right as long as nothing the run removes or makes stands on their
    // path. A walk keeps no folder below the one it returns, so only a link or a file made directly in the
    // root could: that forgets them all.
    static constexpr size_t KEPT_FOLDERS = MAX_PATH_SIZE / 2 + 4;
    PlatformHandle kept_[KEPT_FOLDERS] = {};
    size_t keptEnd_[KEPT_FOLDERS] = {};
    size_t keptDepth_ = 0;
    char keptPath_[MAX_PATH_SIZE + 4] = {};
    std::unique_ptr<Made[]> made_;  // the directories and links this run made, by identity
    size_t madeCount_ = 0;
    size_t madeCapacity_ = 0;
    int lastError_ = 0;
    bool refusedByTarget_ = false;
};

// The system's text for an error number ("Permission denied").
const char* systemErrorText(int error);

// Removes the file name in folder (a handle, or INVALID_HANDLE_VALUE for a name relative to the current
// directory); only system calls that a signal handler may make.
void removeCreatedFile(PlatformHandle folder, const char* name);
