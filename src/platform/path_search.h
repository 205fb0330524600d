#pragma once
// The walk along a PATH value that the shell makes to find a program by its bare name.
#include <climits>
#include <cstddef>
#include <cstring>

// Hands `take` the path DIR/NAME for each directory of pathList in order (an empty element names the
// current directory) until it answers true; false when none did. Candidates too long for a path are
// passed over.
template <typename Take>
bool searchPathList(const char* pathList, const char* name, Take take) {
    if (pathList == nullptr) return false;
    const size_t nameLength = std::strlen(name);
    for (const char* start = pathList;; ++start) {
        const char* end = std::strchr(start, ':');
        size_t dirLength = end ? static_cast<size_t>(end - start) : std::strlen(start);
        const char* dir = start;
        if (dirLength == 0) {
            dir = ".";
            dirLength = 1;
        }
        char candidate[PATH_MAX];
        if (dirLength + 1 + nameLength < sizeof candidate) {
            std::memcpy(candidate, dir, dirLength);
            candidate[dirLength] = '/';
            std::memcpy(candidate + dirLength + 1, name, nameLength + 1);
            if (take(static_cast<const char*>(candidate))) return true;
        }
        if (end == nullptr) return false;
        start = end;
    }
}
