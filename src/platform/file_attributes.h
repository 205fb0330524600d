#pragma once
// File times and permissions as Linux keeps them.
#include <cstdint>

#include "platform/platform_file.h"

struct FileTimeValue {
    bool present = false;
    int64_t seconds = 0;  // since 1970, UTC
    uint32_t nanoseconds = 0;
};

// Sets the access and modification times that are present, on the open handle or else by name; 0 on success.
int platformSetFileTimes(PlatformHandle handle, const char* path, const FileTimeValue& access,
                         const FileTimeValue& modify);
// chmod; 0 on success.
int platformSetPermissions(const char* path, uint32_t mode);
// The same through an open file or directory, which no link can redirect; 0 on success.
int platformSetHandlePermissions(PlatformHandle handle, uint32_t mode);
// The process's file-creation mask.
uint32_t platformUmask();
