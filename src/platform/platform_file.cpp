#include "platform/platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/process.h"

namespace {

thread_local uint32_t lastErrorCode = 0;
void (*breakAction)() = nullptr;

uint32_t errorFromErrno(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    default:
        return ERROR_OTHER;
    }
}

// A pending Ctrl-C ends the run before any file or the console is touched: the caller's action, which
// does not return, says how. Without one the break stays pending. SIGTERM and SIGHUP end it their own way.
void breakTest() {
    if (!breakPending) return;
    platformEndIfSignalled();
    if (breakAction) {
        breakPending = 0;
        breakAction();
    }
}

// A call that a signal interrupted is made again only while no break waits: a Ctrl-C during an open or
// a read that can block for ever (a FIFO, a terminal) has to end the run, not be waited through.
bool retryAfterSignal() {
    breakTest();
    return breakPending == 0;
}

int openRetried(const char* name, int mode) {
    int fd;
    do {
        fd = ::open(name, mode, 0666);
    } while (fd < 0 && errno == EINTR && retryAfterSignal());
    return fd;
}

}  // namespace

void platformSetBreakAction(void (*action)()) { breakAction = action; }

uint32_t lastError() { return lastErrorCode; }
void setLastError(uint32_t code) { lastErrorCode = code; }

namespace {

PlatformHandle openFile(const char* name, int mode, bool regularOnly) {
    int fd = openRetried(name, mode);
    if (fd < 0) {
        lastErrorCode = errno == EINTR ? ERROR_OTHER : errorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // A directory opens for reading on Linux; as a stream it is an error, as it is elsewhere.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        lastErrorCode = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    if (regularOnly) {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            lastErrorCode = ERROR_NOT_REGULAR_FILE;
            return INVALID_HANDLE_VALUE;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

PlatformHandle platformOpen(const char* name, uint32_t access, uint32_t /*share*/, uint32_t creation,
                            uint32_t /*flags*/) {
    int mode = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        mode |= O_RDWR;
    else if (access & GENERIC_WRITE)
        mode |= O_WRONLY;
    else
        mode |= O_RDONLY;
    if (creation == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
    return openFile(name, mode, false);
}

PlatformHandle platformOpenRegularFile(const char* name) {
    // Without waiting: a FIFO's open waits for a writer, a device's for whatever the device waits for.
    return openFile(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, true);
}

bool platformIsRegularFile(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

int platformReadSmallFile(const char* name, char* buffer, uint32_t size, uint32_t* length) {
    *length = 0;
    if (size == 0) return 1;
    buffer[0] = '\0';
    PlatformHandle handle = platformOpenRegularFile(name);
    if (handle == INVALID_HANDLE_VALUE) return 1;
    // One byte more than fits tells a file that is too long.
    uint32_t got = 0;
    int failed = platformRead(handle, buffer, size - 1, &got);
    uint8_t more = 0;
    uint32_t extra = 0;
    if (!failed && got == size - 1) failed = platformRead(handle, &more, 1, &extra);
    platformClose(handle);
    if (failed || extra != 0) return 1;
    buffer[got] = '\0';
    *length = got;
    return 0;
}

#if defined(TAVRO_FUZZ)
// A fuzzing harness keeps its own standard error: the program reads and writes /dev/null instead.
PlatformHandle platformStdHandle(int which) {
    static const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return which == STD_INPUT || nullDevice < 0 ? which : nullDevice;
}
#else
PlatformHandle platformStdHandle(int which) { return which; }
#endif

int platformRead(PlatformHandle handle, void* buffer, uint32_t size, uint32_t* bytesRead) {
    breakTest();
    if (bytesRead) *bytesRead = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = ::read(handle, out + total, size - total);
        if (n < 0) {
            if (errno == EINTR && retryAfterSignal()) continue;
            lastErrorCode = errorFromErrno(errno);
            if (bytesRead) *bytesRead = total;
            return 1;
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
        // A terminal or a pipe answers what it has; a regular file is read until the request is met.
        if (total < size) {
            struct stat st;
            if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) break;
        }
    }
    if (bytesRead) *bytesRead = total;
    return 0;
}

int platformReadAt(PlatformHandle handle, void* buffer, uint32_t size, uint64_t offset, uint32_t* bytesRead) {
    *bytesRead = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < size) {
        const ssize_t n = ::pread(handle, out + total, size - total, static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            *bytesRead = total;
            return 1;
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    *bytesRead = total;
    return 0;
}

PlatformHandle platformDuplicate(PlatformHandle handle) { return ::fcntl(handle, F_DUPFD_CLOEXEC, 3); }

int platformWrite(PlatformHandle handle, const void* buffer, uint32_t size, uint32_t* bytesWritten) {
    breakTest();
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = ::write(handle, in + total, size - total);
        if (n < 0) {
            if (errno == EINTR && retryAfterSignal()) continue;
            lastErrorCode = errorFromErrno(errno);
            if (bytesWritten) *bytesWritten = total;
            return 1;
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
        // A write that a break cut short answers what it wrote (a pipe or a terminal): the break acts
        // before the rest, which could wait for ever.
        if (total < size) breakTest();
    }
    if (bytesWritten) *bytesWritten = total;
    return total == size ? 0 : 1;
}

static_assert(sizeof(off_t) == 8, "file positions past 4 GiB need a 64-bit off_t");

int platformSeek64(PlatformHandle handle, int64_t offset, uint64_t* newPosition, int origin) {
    const int whence = origin == SEEK_ORIGIN_BEGIN ? SEEK_SET : origin == SEEK_ORIGIN_CURRENT ? SEEK_CUR : SEEK_END;
    // A failed lseek leaves the position alone.
    const off_t result = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (result < 0) {
        lastErrorCode = ERROR_OTHER;
        return 1;
    }
    if (newPosition) *newPosition = static_cast<uint64_t>(result);
    return 0;
}

int platformSeek(PlatformHandle handle, uint32_t offset, uint32_t* newPosition, int origin) {
    off_t target;
    int whence;
    if (origin == SEEK_ORIGIN_BEGIN) {
        target = static_cast<off_t>(offset);
        whence = SEEK_SET;
    } else {
        target = static_cast<off_t>(static_cast<int32_t>(offset));
        whence = origin == SEEK_ORIGIN_CURRENT ? SEEK_CUR : SEEK_END;
    }
    // A failed lseek leaves the position alone; only a move past the 32-bit range has to be undone.
    // Where the file was is known afterwards for a relative move, so only a move from the end asks
    // first (one system call per seek matters with thousands of entries).
    constexpr off_t LAST_POSITION = 0xFFFFFFFEu;
    const off_t before = whence == SEEK_END ? ::lseek(handle, 0, SEEK_CUR) : -1;
    off_t result = whence == SEEK_SET && target > LAST_POSITION ? LAST_POSITION + 1 : ::lseek(handle, target, whence);
    if (result < 0 || result > LAST_POSITION) {
        // Positions of 4 GiB and more are out of range: stay where we were.
        const off_t back = whence == SEEK_CUR ? result - target : before;
        if (result >= 0 && whence != SEEK_SET && back >= 0) ::lseek(handle, back, SEEK_SET);
        lastErrorCode = ERROR_OTHER;
        return 1;
    }
    if (newPosition) *newPosition = static_cast<uint32_t>(result);
    return 0;
}

int platformTruncate(PlatformHandle handle) {
    off_t here = ::lseek(handle, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(handle, here) != 0) {
        lastErrorCode = errorFromErrno(errno);
        return 1;
    }
    return 0;
}

int platformClose(PlatformHandle handle) {
    if (handle < 0) return 1;
    // The descriptor is released even when close reports an error; trying again could close another file.
    ::close(handle);
    return 0;
}
