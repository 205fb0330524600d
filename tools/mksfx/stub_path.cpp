#include "stub_path.h"

#include "mksfx_error.h"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace mksfx {

std::string defaultStubPath() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof self)
        throw MksfxError(std::string("cannot find the default stub: /proc/self/exe: ") +
                         (n < 0 ? std::strerror(errno) : "path too long"));
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "tavro-sfx";
}

} // namespace mksfx
