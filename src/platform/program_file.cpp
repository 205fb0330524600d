#include "platform/program_file.h"

#include "platform/path_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// realpath works through the file system alone, so it needs no /proc.
int resolveRegularFile(const char* path, bool mustExecute, char* out, size_t size) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return 1;
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return 1;
    if (mustExecute && ::access(resolved, X_OK) != 0) return 1;
    size_t length = std::strlen(resolved);
    if (length >= size) return 1;
    std::memcpy(out, resolved, length + 1);
    return 0;
}

}  // namespace

int locateProgramFile(const char* name, const char* searchPath, char* out, size_t size) {
    if (name == nullptr || name[0] == '\0' || size == 0) return 1;
    if (std::strchr(name, '/') != nullptr) return resolveRegularFile(name, false, out, size);
    if (searchPath == nullptr) return 1;
    // The shell ran the first executable file of that name along PATH; take the same one.
    return searchPathList(searchPath, name,
                          [&](const char* candidate) { return resolveRegularFile(candidate, true, out, size) == 0; })
               ? 0
               : 1;
}
