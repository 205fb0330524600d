/*
 * Gives Linux versions of file-search, path and attribute helpers, reported in the shapes the rest
 * of the program uses: attribute bits, 100 ns file times since 1601, packed DOS dates and names
 * converted from code page 437. findFirst opens a DirectoryScan that findNext keeps reading and
 * findClose must free. A pattern without wildcards yields a scan with no directory, so findNext
 * ends at once. Names are filtered by fnmatch on the last path component and described by stat,
 * with statx supplying a creation time where the file system keeps one.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform_file.h"

// The state between findFirst and findNext: the open directory, the prefix joined to each entry
// name to stat it, and the pattern matched against names alone.
struct DirectoryScan {
    DIR* dir = nullptr;
    char directory[MAX_PATH_SIZE] = {};  // with its trailing '/', or empty for the current directory
    char pattern[MAX_PATH_SIZE] = {};
};

namespace {

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::array<uint16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// 100 ns units since 1601 from a POSIX time.
uint64_t toFileTime(int64_t seconds, long nanoseconds) {
    // Seconds from 1601 to 1970; times before 1601 clamp to 0.
    constexpr int64_t EPOCH_DIFFERENCE = 11644473600LL;
    int64_t s = seconds + EPOCH_DIFFERENCE;
    if (s < 0) return 0;
    // Example: 0 seconds and 250 ns becomes 11644473600 * 10000000 + 2; parts below 100 ns are
    // dropped.
    return static_cast<uint64_t>(s) * 10000000u + static_cast<uint64_t>(nanoseconds / 100);
}

// Local DOS date-time (date high, time low); 0 when the year falls outside 1980..2107.
uint32_t toDosDateTime(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    // Years since 1980 go in bits 9 and up, the month in bits 5..8 and the day in bits 0..4; 15
    // March 2001 packs to (21<<9)|(3<<5)|15.
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // DOS time keeps seconds halved, so 10:30:45 packs as (10<<11)|(30<<5)|22.
    uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

bool hasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void fillFromStat(const struct stat& st, int64_t createdSeconds, long createdNanos, const char* name,
                  FoundFile* found) {
    FoundFile f;
    if (S_ISDIR(st.st_mode))
        f.attributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (!(st.st_mode & S_IWUSR))
        f.attributes = FILE_ATTRIBUTE_READONLY;
    else
        f.attributes = FILE_ATTRIBUTE_NORMAL;
    // A directory without the owner write bit carries both bits, since the chain above gave it the
    // directory bit only.
    if (S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) f.attributes |= FILE_ATTRIBUTE_READONLY;
    // size keeps the low 32 bits of the length; fullSize keeps all of it.
    f.size = static_cast<uint32_t>(st.st_size);
    f.fullSize = static_cast<uint64_t>(st.st_size);
    f.modifiedTime = toFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    f.accessedTime = toFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    f.createdTime = toFileTime(createdSeconds, createdNanos);
    f.modified = toDosDateTime(st.st_mtim.tv_sec);
    f.accessed = toDosDateTime(st.st_atim.tv_sec);
    f.created = toDosDateTime(createdSeconds);
    copyText(f.name, sizeof f.name, name);
    *found = f;
}

// The creation time where the file system keeps one, else the modification time. dirFd and path are
// as for statx (an empty path with AT_EMPTY_PATH examines dirFd itself).
void creationTime(int dirFd, const char* path, int flags, const struct stat& st, int64_t* seconds, long* nanos) {
    *seconds = st.st_mtim.tv_sec;
    *nanos = st.st_mtim.tv_nsec;
#ifdef STATX_BTIME
    struct statx sx;
    // The birth time is taken only when the kernel reports it in stx_mask; otherwise the
    // modification time set above stands.
    if (::statx(dirFd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        *seconds = sx.stx_btime.tv_sec;
        *nanos = sx.stx_btime.tv_nsec;
    }
#else
    (void)dirFd, (void)path, (void)flags;
#endif
}

bool fillFound(const char* path, const char* name, FoundFile* found) {
    struct stat st;
    // stat follows links, so a link is described by what it points to, and a broken link fails
    // here.
    if (::stat(path, &st) != 0) return false;
    int64_t createdSeconds;
    long createdNanos;
    creationTime(AT_FDCWD, path, 0, st, &createdSeconds, &createdNanos);
    fillFromStat(st, createdSeconds, createdNanos, name, found);
    return true;
}

// The last component of a path, without trailing slashes.
void lastComponent(const char* path, char* out) {
    size_t end = std::strlen(path);
    while (end > 1 && path[end - 1] == '/') --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    size_t n = end - start < MAX_PATH_SIZE - 1 ? end - start : MAX_PATH_SIZE - 1;
    std::memcpy(out, path + start, n);
    out[n] = '\0';
}

bool nextMatch(DirectoryScan* scan, FoundFile* found) {
    while (struct dirent* entry = ::readdir(scan->dir)) {
        // The dot entries are never reported, even when the pattern would match them.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // With no flags, a wildcard also matches a leading dot, and letters are compared with
        // their case.
        if (::fnmatch(scan->pattern, entry->d_name, 0) != 0) continue;
        char full[2 * MAX_PATH_SIZE];
        // The buffer is twice the path size, so a long prefix plus a long name still fits; beyond
        // that snprintf cuts the text.
        std::snprintf(full, sizeof full, "%s%s", scan->directory, entry->d_name);
        // An entry that stat fails on, such as one removed meanwhile or a broken link, is skipped
        // rather than ending the search.
        if (fillFound(full, entry->d_name, found)) return true;
    }
    return false;
}

}  // namespace

void copyText(char* dst, size_t size, const char* src) {
    // Copies at most size - 1 bytes and always terminates; memmove lets dst and src overlap.
    if (size == 0) return;
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

void appendText(char* dst, size_t size, const char* src) {
    // When dst holds no NUL within size, nothing is appended.
    size_t used = ::strnlen(dst, size);
    if (used >= size) return;
    copyText(dst + used, size - used, src);
}

SearchHandle findFirst(const char* pattern, FoundFile* found, void*) {
    const char* slash = std::strrchr(pattern, '/');
    const char* last = slash ? slash + 1 : pattern;
    // Without a wildcard in the last component the pattern names one file, which is examined
    // directly rather than searched for.
    if (!hasWildcard(last)) {
        FoundFile f;
        char name[MAX_PATH_SIZE];
        lastComponent(pattern, name);
        if (!fillFound(pattern, name, &f)) {
            // errno is that of the failed stat: a refused permission is told apart, and every
            // other failure counts as not found.
            setLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            return INVALID_SEARCH_HANDLE;
        }
        *found = f;
        // A search over one name has no further match; the handle only has to be closed.
        return new DirectoryScan{};
    }
    auto* scan = new DirectoryScan;
    // The prefix keeps its trailing '/' so that entry names can be appended directly; a prefix too
    // long for the field falls back to the current directory.
    size_t directoryLength = slash ? static_cast<size_t>(slash - pattern) + 1 : 0;
    if (directoryLength >= MAX_PATH_SIZE) directoryLength = 0;
    std::memcpy(scan->directory, pattern, directoryLength);
    scan->directory[directoryLength] = '\0';
    copyText(scan->pattern, sizeof scan->pattern, last);
    scan->dir = ::opendir(directoryLength == 0 ? "." : scan->directory);
    FoundFile f;
    // A directory that cannot be opened and one with no match both end as not found, with the scan
    // freed through findClose.
    if (!scan->dir || !nextMatch(scan, &f)) {
        findClose(scan);
        setLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_SEARCH_HANDLE;
    }
    *found = f;
    return scan;
}

int findNext(SearchHandle search, FoundFile* found, void*) {
    // A scan made from a name without wildcards has no directory, so it reports no further match.
    if (!search || !search->dir) return 1;
    FoundFile f;
    if (!nextMatch(search, &f)) return 1;
    *found = f;
    return 0;
}

int findClose(SearchHandle search) {
    if (!search) return 1;
    if (search->dir) ::closedir(search->dir);
    delete search;
    return 0;
}

bool foundFileOfHandle(PlatformHandle handle, const char* name, FoundFile* found) {
    struct stat st;
    if (handle < 0 || ::fstat(handle, &st) != 0) return false;
    int64_t createdSeconds;
    long createdNanos;
    creationTime(handle, "", AT_EMPTY_PATH, st, &createdSeconds, &createdNanos);
    char lastName[MAX_PATH_SIZE];
    // name only gives the reported name; everything else comes from the descriptor.
    lastComponent(name, lastName);
    fillFromStat(st, createdSeconds, createdNanos, lastName, found);
    return true;
}

int fileAttributes(const char* path, uint32_t* attributes) {
    FoundFile f;
    if (!fillFound(path, "", &f)) return 1;
    *attributes = f.attributes;
    return 0;
}

bool isDirectory(const char* path) {
    // A path holding a wildcard is never reported as a directory, even when a directory of that
    // literal name exists.
    if (hasWildcard(path)) return false;
    uint32_t attributes = 0;
    return fileAttributes(path, &attributes) == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The 0777 bits are narrowed by the process umask.
int createDirectory(const char* path, void*) { return ::mkdir(path, 0777) == 0 ? 0 : 1; }

int deleteFile(const char* path) { return ::unlink(path) == 0 ? 0 : 1; }

int createSymbolicLink(const char* target, const char* path) { return ::symlink(target, path) == 0 ? 0 : 1; }

PathKind pathKindNoFollow(const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0) return PathKind::Missing;
    // lstat does not follow a final link, so a link to a directory counts as Other.
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

char* fullPathName(char* out, const char* path) {
    // Fixed buffers: the current directory is read into at most 4096 bytes, and a result that does
    // not fit MAX_PATH_SIZE returns null with path copied unchanged.
    char joined[2 * 4096];
    joined[0] = '\0';
    if (path[0] != '/') {
        if (!::getcwd(joined, 4096)) {
            copyText(out, MAX_PATH_SIZE, path);
            return nullptr;
        }
        appendText(joined, sizeof joined, "/");
    }
    appendText(joined, sizeof joined, path);
    // Resolve "." and ".." by the text alone: links are not followed and the path need not exist.
    char result[sizeof joined];
    size_t used = 0;
    const char* p = joined;
    while (*p) {
        const char* end = std::strchr(p, '/');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            while (used > 0 && result[used - 1] != '/') --used;
            if (used > 0) --used;
        } else if (length > 0 && !(length == 1 && p[0] == '.')) {
            result[used++] = '/';
            std::memcpy(result + used, p, length);
            used += length;
        }
        p += length;
        if (*p == '/') ++p;
    }
    if (used == 0) result[used++] = '/';
    size_t joinedLength = std::strlen(joined);
    // A trailing '/' of the input is kept, except when the result is the root alone, which already
    // is one.
    if (joinedLength > 1 && joined[joinedLength - 1] == '/' && !(used == 1 && result[0] == '/')) result[used++] = '/';
    result[used] = '\0';
    if (used >= MAX_PATH_SIZE) {
        copyText(out, MAX_PATH_SIZE, path);
        return nullptr;
    }
    copyText(out, MAX_PATH_SIZE, result);
    char* name = std::strrchr(out, '/');
    // Returns a pointer into out at the last component, as "a.txt" for "/home/u/a.txt"; for the
    // root it points at the empty text after the slash.
    return name ? name + 1 : out;
}

char* shortPathName(char* out, const char* path, size_t size) {
    // The path is returned as it is, cut to size.
    copyText(out, size, path);
    return out;
}

bool longNamesSupported() { return true; }

// Linux has no drive letters: every path is on a fixed drive.
uint32_t driveType(const char*) { return 3; }

int volumeLabel(const char*, char* label, size_t labelSize, uint32_t* serial) {
    // No label or serial is read: both are cleared and 1 reports failure.
    if (labelSize > 0) label[0] = '\0';
    if (serial) *serial = 0;
    return 1;
}

size_t convertNameCharset(char* dst, size_t dstSize, const char* src, size_t length, int direction) {
    if (dstSize == 0) return 0;
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = static_cast<uint8_t>(src[i]);
        char encoded[3];
        size_t n = 1;
        // Only the code page 437 to UTF-8 direction re-encodes; bytes below 0x80, and every byte
        // in any other direction, are copied unchanged.
        if (direction == CHARSET_CP437_TO_UTF8 && byte >= 0x80) {
            uint16_t cp = CP437_HIGH[byte - 0x80];
            // Each table value fits in 16 bits, so two or three UTF-8 bytes suffice; 0x00E9 gives
            // 0xC3 0xA9.
            if (cp < 0x800) {
                encoded[0] = static_cast<char>(0xC0 | (cp >> 6));
                encoded[1] = static_cast<char>(0x80 | (cp & 0x3F));
                n = 2;
            } else {
                encoded[0] = static_cast<char>(0xE0 | (cp >> 12));
                encoded[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                encoded[2] = static_cast<char>(0x80 | (cp & 0x3F));
                n = 3;
            }
        } else {
            encoded[0] = static_cast<char>(byte);
        }
        if (out + n > dstSize - 1) break;  // a character that does not fit whole is not begun
        std::memcpy(dst + out, encoded, n);
        out += n;
    }
    // dst always ends in a NUL; the return counts the bytes before it.
    dst[out] = '\0';
    return out;
}

char* replaceFileName(char* out, const char* path, const char* newName) {
    const char* cut = std::strrchr(path, '/');
    // With no '/', a ':' also splits, so "a:b" keeps "a:"; with neither, the whole name is
    // replaced.
    if (!cut) cut = std::strrchr(path, ':');
    size_t keep = cut ? static_cast<size_t>(cut - path) + 1 : 0;
    if (keep > MAX_PATH_SIZE - 1) keep = MAX_PATH_SIZE - 1;
    std::memmove(out, path, keep);
    out[keep] = '\0';
    appendText(out, MAX_PATH_SIZE, newName);
    // Points at where the new name begins within out.
    return out + keep;
}

const char* findColon(const char* text, int which) {
    // which == 1 finds the first colon, and any other value finds the last.
    return which == 1 ? std::strchr(text, ':') : std::strrchr(text, ':');
}

uint32_t maskAttributes(uint32_t attributes) { return attributes & 0xB7u; }

const char* printDevicePath(const char* name, char* buffer, size_t size, bool* isDevice) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    int device = -1;
    // PRN maps to /dev/lp0 and LPT1..LPT9 to /dev/lp0../dev/lp8, letters compared without case;
    // lpt3 gives /dev/lp2.
    if (std::strlen(name) == 3 && upper(name[0]) == 'P' && upper(name[1]) == 'R' && upper(name[2]) == 'N')
        device = 0;
    else if (std::strlen(name) == 4 && upper(name[0]) == 'L' && upper(name[1]) == 'P' && upper(name[2]) == 'T' &&
             name[3] >= '1' && name[3] <= '9')
        device = name[3] - '1';
    *isDevice = device >= 0;
    // Any other name is returned as it is, and buffer is not written.
    if (device < 0) return name;
    std::snprintf(buffer, size, "/dev/lp%d", device);
    return buffer;
}
