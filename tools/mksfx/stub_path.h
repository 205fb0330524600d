// Where the stub is found when the command line names none.
#pragma once

#include <string>

namespace mksfx {

// The file "tavro-sfx" in the directory of the running builder; throws MksfxError.
std::string defaultStubPath();

} // namespace mksfx
