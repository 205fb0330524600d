#pragma once
// The names of a split set's parts: the program file is part 1, the middle parts carry numbered extensions
// and the last part, which holds the end record, is the ".zip" companion beside the program.
#include <cstddef>
#include <cstdint>

// The disk number currentDisk holds after the last part was opened by its companion name: no record names
// it, so the first access to any disk opens that part by its name.
constexpr uint32_t LAST_PART_DISK = 999;

// The drive kind of a removable medium, where a spanned set's disks are changed. Linux has none.
constexpr uint32_t DRIVE_REMOVABLE = 2;

// A name counts as present when the search finds it and it is not a directory.
bool isPresentFile(const char* name);

// The last part of a split set beside the program file `name`: first `name` with ".zip" appended, then
// `name` with its extension replaced by "zip". Writes the one found into `found` (size bytes): a regular
// file first, else one that is there but is none (a FIFO, a device), which opening the part then refuses.
bool findSplitCompanion(const char* name, char* found, size_t size);

// The names under which part `part` (1-based) of the set whose program file is `programName` is looked
// for, in order; `index` counts from 0. Answers false when there is no name of that index; a name that
// does not fit a path is given as empty.
bool splitPartName(const char* programName, uint32_t part, int index, char* name, size_t size);
