#pragma once
// Thin wrappers over the operating system's file calls. They answer 0 for success and 1 for failure;
// every read and write first acts on a pending Ctrl-C through the action set below.
#include <cstdint>

using PlatformHandle = int;
constexpr PlatformHandle INVALID_HANDLE_VALUE = -1;

// Open parameters: the access wanted, the sharing allowed and how to open, as the program's callers name
// them; platformOpen maps them onto open(2)'s flags.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1u;
constexpr uint32_t FILE_SHARE_WRITE = 0x2u;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Error codes reported by lastError: the few the program tells apart, each with a fixed number.
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_OTHER = 31;
constexpr uint32_t ERROR_NOT_REGULAR_FILE = 1920;  // our own: a FIFO, a device or a socket where a file must be

constexpr int STD_INPUT = 0;
constexpr int STD_OUTPUT = 1;
constexpr int STD_ERROR = 2;

constexpr int SEEK_ORIGIN_BEGIN = 0;
constexpr int SEEK_ORIGIN_CURRENT = 1;
constexpr int SEEK_ORIGIN_END = 2;

// What a read or a write does when it finds a Ctrl-C pending; the action ends the run and does not return.
void platformSetBreakAction(void (*action)());

PlatformHandle platformOpen(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
// An existing file for reading that must be regular (an archive, a part of a split set): the open never
// waits, as one of a FIFO or a device could for ever, and anything else fails with ERROR_NOT_REGULAR_FILE.
PlatformHandle platformOpenRegularFile(const char* name);
PlatformHandle platformStdHandle(int which);
// Whether name is (or links to) a regular file: no FIFO, device, socket or directory.
bool platformIsRegularFile(const char* name);
// Reads a small regular file whole into buffer (size bytes, NUL-terminated there), its length into *length;
// 0 on success, 1 when it cannot be read or does not fit.
int platformReadSmallFile(const char* name, char* buffer, uint32_t size, uint32_t* length);
int platformRead(PlatformHandle handle, void* buffer, uint32_t size, uint32_t* bytesRead);
// Reads size bytes at offset, leaving the file position alone, for a thread beside the main one: no Ctrl-C
// is acted on here. 0 with *bytesRead below size at the end of the file; 1 on a read error.
int platformReadAt(PlatformHandle handle, void* buffer, uint32_t size, uint64_t offset, uint32_t* bytesRead);
// A second descriptor of the same open file (closed on exec); INVALID_HANDLE_VALUE when none can be had.
PlatformHandle platformDuplicate(PlatformHandle handle);
int platformWrite(PlatformHandle handle, const void* buffer, uint32_t size, uint32_t* bytesWritten);
// Origin 0 takes the offset as unsigned, origins 1 and 2 as signed; positions stay below 4 GiB.
int platformSeek(PlatformHandle handle, uint32_t offset, uint32_t* newPosition, int origin);
// The whole range of the file: Zip64 archives and volumes pass 4 GiB. The offset is signed from every origin.
int platformSeek64(PlatformHandle handle, int64_t offset, uint64_t* newPosition, int origin);
int platformTruncate(PlatformHandle handle);
int platformClose(PlatformHandle handle);
uint32_t lastError();
void setLastError(uint32_t code);
