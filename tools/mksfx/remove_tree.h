// Removes a directory with everything below it, without following symbolic links or crossing into other
// file systems. What cannot be removed is left; removal goes on with the rest.
#pragma once

#include <string>

namespace mksfx {

void removeTree(const std::string& path);

}  // namespace mksfx
