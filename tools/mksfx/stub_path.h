// Where the stub is found when the command line names none.
#pragma once

#include <string>

namespace mksfx {

// The two stubs the builder knows by name.
enum class StubChoice {
    Portable,  // "tavro-sfx-static", linked statically: runs on any x86-64 Linux (the default)
    Small,     // "tavro-sfx", linked with the system's glibc (2.34 or newer) (--small)
};

// The chosen stub where an installed builder keeps it (libexec/tavro beside its bin/), else beside the
// running builder (a build tree); throws MksfxError when it is in neither place.
std::string defaultStubPath(StubChoice choice);

}  // namespace mksfx
