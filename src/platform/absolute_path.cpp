#include "platform/absolute_path.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <new>

std::unique_ptr<char[]> absolutePath(const char* path) {
    // getcwd sizes its own buffer, so no depth below the system's limit is cut.
    std::unique_ptr<char, decltype(&std::free)> current(path[0] == '/' ? nullptr : ::getcwd(nullptr, 0), &std::free);
    if (path[0] != '/' && !current) return nullptr;
    const size_t currentLength = current ? std::strlen(current.get()) : 0;
    const size_t pathLength = std::strlen(path);
    // Resolving only shortens: the joined text, a '/' between and one at the end, bound the result.
    std::unique_ptr<char[]> result(new (std::nothrow) char[currentLength + pathLength + 3]);
    if (!result) return result;
    size_t used = 0;
    auto addSteps = [&](const char* p) {
        while (*p) {
            const char* end = std::strchr(p, '/');
            const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
            if (length == 2 && p[0] == '.' && p[1] == '.') {
                while (used > 0 && result[used - 1] != '/') --used;
                if (used > 0) --used;
            } else if (length > 0 && !(length == 1 && p[0] == '.')) {
                result[used++] = '/';
                std::memcpy(result.get() + used, p, length);
                used += length;
            }
            p += length;
            if (*p == '/') ++p;
        }
    };
    if (current) addSteps(current.get());
    addSteps(path);
    if (used == 0) result[used++] = '/';
    if (pathLength > 0 && path[pathLength - 1] == '/' && result[used - 1] != '/') result[used++] = '/';
    result[used] = '\0';
    return result;
}
