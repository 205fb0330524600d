#pragma once
// Directory searches, existence tests, path helpers and the character-set conversion of stored names.
#include <cstddef>
#include <cstdint>

#include "platform/platform_file.h"

constexpr size_t MAX_PATH_SIZE = 260;

struct FoundFile {
    uint32_t attributes = 0;
    uint32_t created = 0;  // local DOS date-time, date in the high half; 0 when it cannot be converted
    uint32_t accessed = 0;
    uint32_t modified = 0;
    uint32_t size = 0;      // low 32 bits
    uint64_t fullSize = 0;  // all of it
    char name[MAX_PATH_SIZE] = {};
    char shortName[14] = {};
    uint64_t createdTime = 0;  // 100 ns units since 1601, UTC
    uint64_t accessedTime = 0;
    uint64_t modifiedTime = 0;
};

struct DirectoryScan;
using SearchHandle = DirectoryScan*;
inline SearchHandle const INVALID_SEARCH_HANDLE = nullptr;

SearchHandle findFirst(const char* pattern, FoundFile* found, void* unused = nullptr);
int findNext(SearchHandle search, FoundFile* found, void* unused = nullptr);
int findClose(SearchHandle search);

// The directory entry of an open file, named by the last component of name; false when the handle
// cannot be examined.
bool foundFileOfHandle(PlatformHandle handle, const char* name, FoundFile* found);
int fileAttributes(const char* path, uint32_t* attributes);
bool isDirectory(const char* path);
int createDirectory(const char* path, void* security = nullptr);
int deleteFile(const char* path);
// A symbolic link at path holding target (0 success, 1 failure); nothing is made when path exists.
int createSymbolicLink(const char* target, const char* path);
// What stands at path, a symbolic link itself rather than what it points to.
enum class PathKind { Missing, Directory, Other };
PathKind pathKindNoFollow(const char* path);
// Fills out (260 bytes) with the absolute form of path and answers the start of its file-name part, or
// copies path unchanged (cut to fit) and answers null.
char* fullPathName(char* out, const char* path);
char* shortPathName(char* out, const char* path, size_t size);
bool longNamesSupported();
uint32_t driveType(const char* path);
int volumeLabel(const char* path, char* label, size_t labelSize, uint32_t* serial);

constexpr int CHARSET_TO_ANSI = 2;
constexpr int CHARSET_CP437_TO_UTF8 = 3;
// Converts length bytes of src into dst (dstSize bytes, always NUL-terminated); answers the bytes written
// without the NUL. Direction CHARSET_CP437_TO_UTF8 decodes code page 437; any other copies.
size_t convertNameCharset(char* dst, size_t dstSize, const char* src, size_t length, int direction);

char* replaceFileName(char* out, const char* path, const char* newName);
const char* findColon(const char* text, int which);
uint32_t maskAttributes(uint32_t attributes);

// Bounded copy: at most size - 1 bytes, always NUL-terminated (size > 0).
void copyText(char* dst, size_t size, const char* src);
void appendText(char* dst, size_t size, const char* src);

// PRN and LPT1 to LPT9 (any case) name the printer devices /dev/lp0 to /dev/lp8; any other name is a path.
// Answers the path to open; isDevice tells whether it is a device, which is never created.
const char* printDevicePath(const char* name, char* buffer, size_t size, bool* isDevice);
