#include "extract/file_metadata.h"

#include <new>

#include "archive/zip_records.h"
#include "console/messages.h"
#include "platform/clock.h"
#include "settings/run_settings.h"

namespace {

// Extra-field blocks that carry times. The NTFS block holds four reserved bytes, then attributes laid
// out as blocks are (tag, length, data); attribute 1 holds three 8-byte times: modified, accessed, created.
// The Unix block starts with two 4-byte times: accessed, modified.
constexpr uint16_t TAG_NTFS = 0x000A;
constexpr uint16_t TAG_UNIX = 0x000D;
constexpr size_t NTFS_RESERVED_SIZE = 4;
constexpr uint16_t NTFS_TIMES_TAG = 1;
constexpr uint16_t NTFS_TIMES_SIZE = 24;
constexpr uint16_t UNIX_TIMES_SIZE = 8;
// Windows file times count 100 ns ticks from 1601; this many of them lie before 1970.
constexpr uint64_t TICKS_PER_SECOND = 10000000;
constexpr uint32_t NANOSECONDS_PER_TICK = 100;
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

FileTimeValue fromFileTime(uint64_t fileTime) {
    FileTimeValue value;
    if (fileTime < FILETIME_UNIX_EPOCH) {
        // Times before 1970 are kept: whole seconds counted downwards with a positive fraction.
        uint64_t before = FILETIME_UNIX_EPOCH - fileTime;
        int64_t seconds = -static_cast<int64_t>((before + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND);
        uint64_t rest = static_cast<uint64_t>(-seconds) * TICKS_PER_SECOND - before;
        value.seconds = seconds;
        value.nanoseconds = static_cast<uint32_t>(rest * NANOSECONDS_PER_TICK);
    } else {
        uint64_t since = fileTime - FILETIME_UNIX_EPOCH;
        value.seconds = static_cast<int64_t>(since / TICKS_PER_SECOND);
        value.nanoseconds = static_cast<uint32_t>((since % TICKS_PER_SECOND) * NANOSECONDS_PER_TICK);
    }
    value.present = true;
    return value;
}

std::unique_ptr<ExtendedTimes> newTimes() {
    std::unique_ptr<ExtendedTimes> times(new (std::nothrow) ExtendedTimes);
    if (!times) warning(W_NO_MEMORY_FOR_TIMES, "", true);
    return times;
}

}  // namespace

std::unique_ptr<ExtendedTimes> readExtendedTimes(const uint8_t* extra, size_t length) {
    if (!extra || length == 0) return nullptr;
    std::unique_ptr<ExtendedTimes> result;
    size_t offset = 0;
    while (offset + EXTRA_BLOCK_HEADER_SIZE <= length) {
        uint16_t tag = readLe16(extra + offset + EXTRA_BLOCK_TAG);
        uint16_t size = readLe16(extra + offset + EXTRA_BLOCK_LENGTH);
        // A block of no data or one that runs past the field spoils the whole field.
        if (size == 0 || offset + EXTRA_BLOCK_HEADER_SIZE + size > length) return nullptr;
        const uint8_t* data = extra + offset + EXTRA_BLOCK_HEADER_SIZE;
        if (tag == TAG_NTFS) {
            auto times = newTimes();
            if (!times) return nullptr;
            size_t at = NTFS_RESERVED_SIZE;
            while (at + EXTRA_BLOCK_HEADER_SIZE <= size) {
                uint16_t attributeTag = readLe16(data + at + EXTRA_BLOCK_TAG);
                uint16_t attributeSize = readLe16(data + at + EXTRA_BLOCK_LENGTH);
                if (attributeTag == NTFS_TIMES_TAG && attributeSize == NTFS_TIMES_SIZE &&
                    at + EXTRA_BLOCK_HEADER_SIZE + NTFS_TIMES_SIZE <= size) {
                    const uint8_t* t = data + at + EXTRA_BLOCK_HEADER_SIZE;
                    times->modified = fromFileTime(readLe64(t));
                    times->accessed = fromFileTime(readLe64(t + 8));
                    times->created = fromFileTime(readLe64(t + 16));
                }
                at += EXTRA_BLOCK_HEADER_SIZE + static_cast<size_t>(attributeSize);
            }
            result = std::move(times);
        } else if (tag == TAG_UNIX && size >= UNIX_TIMES_SIZE) {
            auto times = newTimes();
            if (!times) return nullptr;
            // Unix times are UTC seconds and are applied as they are.
            times->accessed = {true, static_cast<int64_t>(readLe32(data)), 0};
            times->modified = {true, static_cast<int64_t>(readLe32(data + 4)), 0};
            times->created = times->modified;
            result = std::move(times);
        }
        offset += EXTRA_BLOCK_HEADER_SIZE + static_cast<size_t>(size);
    }
    return result;
}

bool dosToFileTime(uint32_t dosDateTime, FileTimeValue* out) {
    uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    CalendarTime local;
    local.year = 1980 + static_cast<int>(date >> 9);
    local.month = static_cast<int>((date >> 5) & 0x0F);
    local.day = static_cast<int>(date & 0x1F);
    local.hour = static_cast<int>(time >> 11);
    local.minute = static_cast<int>((time >> 5) & 0x3F);
    local.second = static_cast<int>((time & 0x1F) * 2);
    if (local.month < 1 || local.month > 12 || local.day < 1 || local.hour > 23 || local.minute > 59 ||
        local.second > 59)
        return false;
    int64_t seconds = 0;
    if (!platformMakeLocalTime(local, &seconds)) return false;
    *out = {true, seconds, 0};
    return true;
}

bool chooseFileTimes(const ExtendedTimes* times, uint32_t dosDateTime, const RunSettings& settings,
                     FileTimeValue* access, FileTimeValue* modify) {
    *access = {};
    *modify = {};
    if (times) {
        uint32_t mask = settings.timesMask;
        // The creation time cannot be set on Linux.
        if ((mask & TIMES_ACCESS) && times->accessed.present) *access = times->accessed;
        if ((mask & TIMES_MODIFY) && times->modified.present) *modify = times->modified;
        return true;
    }
    return dosToFileTime(dosDateTime, modify);
}

int setFileTimes(PlatformHandle handle, const char* name, const ExtendedTimes* times, uint32_t dosDateTime,
                 const RunSettings& settings) {
    FileTimeValue access, modify;
    if (!chooseFileTimes(times, dosDateTime, settings, &access, &modify)) return 1;
    if (!access.present && !modify.present) return 0;
    return platformSetFileTimes(handle, name, access, modify);
}

uint32_t finalMode(uint32_t attributes, uint32_t unixMode, bool directory) {
    uint32_t mode;
    if (unixMode != NO_UNIX_MODE) {
        mode = unixMode & 0777;  // never set-user-ID, set-group-ID or sticky
    } else {
        mode = (directory ? 0777u : 0666u) & ~platformUmask();
    }
    // A directory made on DOS or Windows marked read-only keeps its write bits: there the attribute does
    // not keep files out of a directory. A Unix mode is the one stored, set once the directory is filled.
    if ((attributes & 0x01) && !directory) mode &= ~0222u;
    if (directory && unixMode == NO_UNIX_MODE) mode |= 0200u;
    return mode;
}

int restoreAttributes(PlatformHandle handle, uint32_t attributes, uint32_t unixMode, bool directory) {
    return platformSetHandlePermissions(handle, finalMode(attributes, unixMode, directory));
}

// Linux has no volume labels to set.
int applyVolumeLabel(char, char*) { return 1; }
