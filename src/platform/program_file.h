#pragma once
// Finding the program's own file by the name it was started under, for where /proc is missing
// (a bare chroot, some containers) and /proc/self/exe cannot be read.
#include <cstddef>

// Resolves a name the program was started under to the absolute path of an existing regular file:
// a name with a '/' is taken as given (relative to the current directory), a name without one is
// searched in the directories of searchPath (a PATH value, where an empty element is the current
// directory) as the shell did. Symbolic links are followed, as /proc/self/exe shows them. 0 on
// success; 1 when there is no such file or its path does not fit in size bytes.
int locateProgramFile(const char* name, const char* searchPath, char* out, size_t size);
