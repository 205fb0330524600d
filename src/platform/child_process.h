#pragma once
// Starting another program and waiting for it: the program that a self-extracting archive names for after
// its extraction.
#include <cstddef>

// True when path names a regular file that this process may execute.
bool isExecutableFile(const char* path);
// The path of the first executable file called name in the directories of PATH; false when there is none.
bool findOnPath(const char* name, char* out, size_t size);
// Starts argv[0], a path that is not searched for, with the arguments argv (null-terminated), in the
// current directory, and waits until it ends. The terminal is put back in its own mode first. While the
// program runs, Ctrl-C and Ctrl-\ reach it with their default actions and are ignored here. Answers 0
// when the program ran, whatever its exit status, and 1 when it could not be started.
int runProgramAndWait(const char* const* argv);
