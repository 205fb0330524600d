#include "platform/target_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void closeHandle(PlatformHandle handle) {
    if (handle >= 0) ::close(handle);
}

PlatformHandle createExclusive(PlatformHandle folder, const char* name) {
    PlatformHandle file;
    do {
        file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (file < 0 && errno == EINTR);
    return file;
}

// mkdir -p over the user's own text, links and ".." followed as the user wrote them. The error of the last
// folder that could not be made, 0 when none failed.
int makeBasePath(const char* base) {
    char path[MAX_PATH_SIZE];
    copyText(path, sizeof path, base);
    int error = 0;
    for (char* p = std::strchr(path + 1, '/'); p; p = std::strchr(p + 1, '/')) {
        *p = '\0';
        if (::mkdir(path, 0777) != 0 && errno != EEXIST) error = errno;
        *p = '/';
    }
    if (::mkdir(path, 0777) != 0 && errno != EEXIST) error = errno;
    return error;
}

// The errors of a directory that refuses what the run makes in it: no write or search permission (or an
// attribute that forbids it), or a file system mounted read-only.
bool isRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

std::unique_ptr<TargetDirectory> TargetDirectory::create(const char* base, bool makeMissing) {
    std::unique_ptr<TargetDirectory> target(new (std::nothrow) TargetDirectory);
    if (!target) return nullptr;
    const size_t length = std::strlen(base);
    target->base_.reset(new (std::nothrow) char[length + 2]);
    if (!target->base_) return nullptr;
    copyText(target->base_.get(), length + 2, length == 0 ? "." : base);
    target->makeMissing_ = makeMissing;
    return target;
}

TargetDirectory::~TargetDirectory() {
    forgetLastFolder();
    closeHandle(root_);
}

bool TargetDirectory::openRoot() {
    if (root_ >= 0) return true;
    if (triedRoot_) return false;
    triedRoot_ = true;
    root_ = ::open(base_.get(), FOLDER_FLAGS);
    int error = errno;
    if (root_ < 0 && error == ENOENT && makeMissing_) {
        const int madeError = makeBasePath(base_.get());
        root_ = ::open(base_.get(), FOLDER_FLAGS);
        error = root_ < 0 && madeError != 0 ? madeError : errno;
    }
    if (root_ >= 0) return true;
    // A later entry may still find it once made (flat extraction into a missing folder fails per entry).
    triedRoot_ = false;
    noteFailure(error, true);
    return false;
}

void TargetDirectory::noteFailure(int error, bool atRoot) {
    lastError_ = error;
    refusedByTarget_ = atRoot && isRefusal(error);
}

const char* TargetDirectory::lastErrorText() const { return systemErrorText(lastError_); }

const char* systemErrorText(int error) { return std::strerror(error); }

// The made files are kept in an open-addressing table keyed by identity, so that an archive of many
// folders, or many entries below a link of the user's, costs one probe per look-up rather than a scan.
size_t TargetDirectory::slotOf(const FileIdentity& identity) const {
    uint64_t hash = identity.inode * 0x9E3779B97F4A7C15ull ^ identity.device * 0xC2B2AE3D27D4EB4Full;
    hash ^= hash >> 29;
    size_t slot = static_cast<size_t>(hash) & (madeCapacity_ - 1);
    while (made_[slot].used && !(made_[slot].identity == identity)) slot = (slot + 1) & (madeCapacity_ - 1);
    return slot;
}

bool TargetDirectory::remember(const FileIdentity& identity, bool link) {
    // At most half full, so that a probe ends soon.
    if (2 * (madeCount_ + 1) > madeCapacity_) {
        const size_t capacity = madeCapacity_ ? 2 * madeCapacity_ : 64;
        std::unique_ptr<Made[]> old = std::move(made_);
        const size_t oldCapacity = madeCapacity_;
        made_.reset(new (std::nothrow) Made[capacity]);
        if (!made_) {
            made_ = std::move(old);
            return false;
        }
        madeCapacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].used) made_[slotOf(old[i].identity)] = old[i];
    }
    // An inode freed by a replaced link may come back as a folder of this run: the newest kind holds.
    Made& made = made_[slotOf(identity)];
    if (!made.used) ++madeCount_;
    made = Made{identity, link, true};
    return true;
}

bool TargetDirectory::isMadeLink(const FileIdentity& identity) const {
    if (madeCount_ == 0) return false;
    const Made& made = made_[slotOf(identity)];
    return made.used && made.link;
}

bool TargetDirectory::madeByThisRun(const FileIdentity& identity) const {
    if (madeCount_ == 0) return false;
    const Made& made = made_[slotOf(identity)];
    return made.used && !made.link;
}

PlatformHandle TargetDirectory::openComponent(PlatformHandle folder, const char* name, bool make, bool atRoot) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        PlatformHandle next = ::openat(folder, name, FOLDER_FLAGS | O_NOFOLLOW);
        if (next >= 0) return next;
        if (errno == ENOENT && make) {
            if (::mkdirat(folder, name, 0777) != 0) {
                if (errno == EEXIST) continue;  // made meanwhile: look again
                noteFailure(errno, atRoot);
                return INVALID_HANDLE_VALUE;
            }
            next = ::openat(folder, name, FOLDER_FLAGS | O_NOFOLLOW);
            struct stat st;
            if (next < 0 || ::fstat(next, &st) != 0 || !remember(identityOf(st), false)) {
                noteFailure(next < 0 ? errno : ENOMEM, false);
                closeHandle(next);
                return INVALID_HANDLE_VALUE;
            }
            // The run fills it: its owner may search and write it whatever the file-creation mask says.
            if ((st.st_mode & 0700) != 0700) ::fchmod(next, (st.st_mode & 07777) | 0700);
            return next;
        }
        if (errno != ELOOP && errno != ENOTDIR) {
            noteFailure(errno, false);
            return INVALID_HANDLE_VALUE;
        }
        // A link: the user's own is followed, one this run made never is.
        struct stat st;
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
            isMadeLink(identityOf(st))) {
            noteFailure(ENOTDIR, false);
            return INVALID_HANDLE_VALUE;
        }
        next = ::openat(folder, name, FOLDER_FLAGS);
        if (next < 0) noteFailure(errno, false);
        return next;
    }
    noteFailure(EEXIST, false);
    return INVALID_HANDLE_VALUE;
}

PlatformHandle TargetDirectory::openFolderOf(const char* path, bool makeFolders, const char** last) {
    if (!openRoot()) return INVALID_HANDLE_VALUE;
    const char* lastSlash = std::strrchr(path, '/');
    if (!lastSlash) {
        *last = path;
        return root_;
    }
    *last = lastSlash + 1;
    const size_t folderLength = static_cast<size_t>(lastSlash - path);
    if (folderLength >= sizeof keptPath_) {
        noteFailure(ENAMETOOLONG, false);
        return INVALID_HANDLE_VALUE;
    }
    // The kept folders on path's way stay; those beside or below it go.
    size_t depth = 0;
    while (depth < keptDepth_) {
        const size_t end = keptEnd_[depth];
        if (end > folderLength || (end < folderLength && path[end] != '/') || std::memcmp(path, keptPath_, end) != 0)
            break;
        ++depth;
    }
    forgetFoldersFrom(depth);
    PlatformHandle folder = depth > 0 ? kept_[depth - 1] : root_;
    const char* p = depth > 0 ? path + keptEnd_[depth - 1] + 1 : path;
    while (p < lastSlash) {
        const char* slash = std::strchr(p, '/');
        char name[MAX_PATH_SIZE];
        const size_t length = static_cast<size_t>(slash - p);
        if (length == 0 || length >= sizeof name || keptDepth_ == KEPT_FOLDERS) {
            noteFailure(ENAMETOOLONG, false);
            return INVALID_HANDLE_VALUE;
        }
        std::memcpy(name, p, length);
        name[length] = '\0';
        folder = openComponent(folder, name, makeFolders, p == path);
        if (folder < 0) return INVALID_HANDLE_VALUE;
        const size_t end = static_cast<size_t>(slash - path);
        std::memcpy(keptPath_, path, end);
        kept_[keptDepth_] = folder;
        keptEnd_[keptDepth_++] = end;
        p = slash + 1;
    }
    return folder;
}

void TargetDirectory::forgetFoldersFrom(size_t depth) {
    while (keptDepth_ > depth) closeHandle(kept_[--keptDepth_]);
}

TargetDirectory::Kind TargetDirectory::kindOf(const char* path) {
    const char* last = nullptr;
    PlatformHandle folder = openFolderOf(path, false, &last);
    if (folder < 0) return Kind::Missing;
    struct stat st;
    if (::fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Directory : S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
}

bool TargetDirectory::createFile(const char* path, bool makeFolders, CreatedFile* out, bool replace) {
    const char* last = nullptr;
    PlatformHandle folder = openFolderOf(path, makeFolders, &last);
    if (folder < 0) return false;
    // The new file is made exclusively, never through a link. Whatever stands there already is replaced,
    // never opened: a link would lead elsewhere, a FIFO would block. A read-only file goes the same way:
    // its folder, not its mode, says whether it may be replaced.
    PlatformHandle file = createExclusive(folder, last);
    struct stat st;
    if (file < 0 && errno == EEXIST && replace && ::fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode)) {
        if (::unlinkat(folder, last, 0) != 0) {
            // EPERM here is a sticky folder keeping another user's file: that one file, not the folder, refuses.
            noteFailure(errno, last == path && errno != EPERM);
            return false;
        }
        // A link of the user's that a kept folder was reached through may be what went.
        if (folder == root_) forgetLastFolder();
        file = createExclusive(folder, last);
    }
    if (file < 0) {
        noteFailure(errno, last == path);
        return false;
    }
    out->handle = file;
    out->folder = folder;
    copyText(out->name, sizeof out->name, last);
    return true;
}

bool TargetDirectory::makeDirectory(const char* path, bool* madeNow, FileIdentity* identity) {
    const char* last = nullptr;
    PlatformHandle folder = openFolderOf(path, true, &last);
    if (folder < 0) return false;
    struct stat st;
    const bool existed = ::fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW) == 0;
    PlatformHandle directory = openComponent(folder, last, true, last == path);
    if (directory < 0) return false;
    const bool ok = ::fstat(directory, &st) == 0;
    if (!ok) noteFailure(errno, false);
    closeHandle(directory);
    if (!ok) return false;
    *madeNow = !existed;
    *identity = identityOf(st);
    return true;
}

PlatformHandle TargetDirectory::openDirectory(const char* path, const FileIdentity& identity) {
    const char* last = nullptr;
    PlatformHandle folder = openFolderOf(path, false, &last);
    if (folder < 0) return INVALID_HANDLE_VALUE;
    PlatformHandle directory = ::openat(folder, last, FOLDER_FLAGS | O_NOFOLLOW);
    struct stat st;
    if (directory >= 0 && (::fstat(directory, &st) != 0 || !(identityOf(st) == identity))) {
        closeHandle(directory);
        return INVALID_HANDLE_VALUE;
    }
    return directory;
}

int TargetDirectory::makeLink(const char* target, const char* path, bool makeFolders) {
    const char* last = nullptr;
    PlatformHandle folder = openFolderOf(path, makeFolders, &last);
    if (folder < 0) return 1;
    struct stat st;
    if (::fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            noteFailure(EISDIR, false);
            return 1;
        }
        ::unlinkat(folder, last, 0);
    }
    // A kept folder may have been reached through what stood at path; what stands there now is this run's.
    if (folder == root_) forgetLastFolder();
    bool made = ::symlinkat(target, folder, last) == 0 && ::fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // EPERM here is a file system without links (FAT), which refuses links alone.
    if (!made) noteFailure(errno, last == path && errno != EPERM);
    // A link that cannot be remembered could be followed later: it goes again.
    if (made && !remember(identityOf(st), true)) {
        ::unlinkat(folder, last, 0);
        noteFailure(ENOMEM, false);
        made = false;
    }
    return made ? 0 : 1;
}

void removeCreatedFile(PlatformHandle folder, const char* name) {
    ::unlinkat(folder >= 0 ? folder : AT_FDCWD, name, 0);
}
