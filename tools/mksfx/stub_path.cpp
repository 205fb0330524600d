/*
 * Finds the stub to embed when the command line names none: the builder's own path, read from
 * /proc/self/exe, gives a directory, and the installed stub directory under it is tried before
 * that directory itself.
 */
#include "stub_path.h"

#include "mksfx_error.h"

#include <limits.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

// TAVRO_INSTALLED_STUB_DIR: the stubs' directory relative to the builder's, set by the build from the install layout.
namespace mksfx {

std::string defaultStubPath(StubChoice choice) {
    const char* name = choice == StubChoice::Small ? "tavro-sfx" : "tavro-sfx-static";
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    // readlink adds no terminating null and truncates silently, so a result that fills the whole
    // buffer may be cut short and is refused.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof self)
        throw MksfxError(std::string("cannot find the default stub: /proc/self/exe: ") +
                         (n < 0 ? std::strerror(errno) : "path too long"));
    std::string path(self, static_cast<std::size_t>(n));
    std::string directory = path.substr(0, path.rfind('/') + 1);
    const std::string places[] = {directory + TAVRO_INSTALLED_STUB_DIR + "/" + name, directory + name};
    for (const std::string& place : places)
        if (::access(place.c_str(), R_OK) == 0) return place;
    throw MksfxError(std::string("cannot find the stub ") + name + " in " + places[0] + " or " + places[1]);
}

}  // namespace mksfx
