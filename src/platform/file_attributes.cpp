/*
 * Applies file times and permission bits through the POSIX calls, using the open descriptor when
 * one is given and the path otherwise, and reads the file-creation mask.
 */
#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct timespec toTimespec(const FileTimeValue& value) {
    struct timespec t;
    if (!value.present) {
        t.tv_sec = 0;
        // UTIME_OMIT makes futimens and utimensat leave that time as it is, so an absent value
        // changes nothing.
        t.tv_nsec = UTIME_OMIT;
    } else {
        t.tv_sec = static_cast<time_t>(value.seconds);
        t.tv_nsec = static_cast<long>(value.nanoseconds);
    }
    return t;
}

}  // namespace

int platformSetFileTimes(PlatformHandle handle, const char* path, const FileTimeValue& access,
                         const FileTimeValue& modify) {
    // Index 0 is the access time and index 1 the modification time, the order both calls expect.
    struct timespec times[2] = {toTimespec(access), toTimespec(modify)};
    if (handle != INVALID_HANDLE_VALUE) return ::futimens(handle, times) == 0 ? 0 : 1;
    return ::utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : 1;
}

int platformSetPermissions(const char* path, uint32_t mode) { return ::chmod(path, mode) == 0 ? 0 : 1; }

int platformSetHandlePermissions(PlatformHandle handle, uint32_t mode) {
    return ::fchmod(handle, static_cast<mode_t>(mode)) == 0 ? 0 : 1;
}

uint32_t platformUmask() {
    // The mask can only be read by setting it; it is put back at once.
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
