#pragma once
// Giving an extracted file back its times and permissions.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_attributes.h"
#include "platform/platform_file.h"

struct RunSettings;

// The exact times an entry's extra field may carry.
struct ExtendedTimes {
    FileTimeValue created;
    FileTimeValue accessed;
    FileTimeValue modified;
};

// The times of the NTFS (0x000A) or Unix (0x000D) block of an extra field; none when it has neither, or
// when the field is malformed.
std::unique_ptr<ExtendedTimes> readExtendedTimes(const uint8_t* extra, size_t length);
// DOS date-time (date high) in local time to seconds since 1970; false when it is no valid date.
bool dosToFileTime(uint32_t dosDateTime, FileTimeValue* out);
// The times that TIMES keeps, from the extended times when the entry has them, else its DOS time; a time
// left out is not present. False when the DOS date-time is no valid date.
bool chooseFileTimes(const ExtendedTimes* times, uint32_t dosDateTime, const RunSettings& settings,
                     FileTimeValue* access, FileTimeValue* modify);
// Sets the times chooseFileTimes gives through handle; 0 also when there is none to set.
int setFileTimes(PlatformHandle handle, const char* name, const ExtendedTimes* times, uint32_t dosDateTime,
                 const RunSettings& settings);
// An entry that states no Unix mode at all (as opposed to one whose permission bits are all clear).
constexpr uint32_t NO_UNIX_MODE = 0x10000u;
// The mode an extracted file or directory ends with. attributes: the DOS attribute value after the mask;
// unixMode: the entry's Unix permission bits, or NO_UNIX_MODE.
uint32_t finalMode(uint32_t attributes, uint32_t unixMode, bool directory);
// Sets the final mode through the open file (a link at its name cannot redirect it); 0 on success.
int restoreAttributes(PlatformHandle handle, uint32_t attributes, uint32_t unixMode, bool directory);
int applyVolumeLabel(char driveLetter, char* label);
