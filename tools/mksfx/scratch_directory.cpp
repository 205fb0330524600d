/*
 * Creates a unique directory with mkdtemp, with its making and its removal handed to makeListed
 * and settleListed, and removeTree as the removal.
 */
#include "scratch_directory.h"

#include "mksfx_error.h"
#include "remove_tree.h"
#include "signal_cleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mksfx {

ScratchDirectory::ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavro-mksfx-XXXXXX";
    path_ = makeListed(Leftover::Tree, [&] {
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy that ends in a zero
        // byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) throw MksfxError(pattern + ": " + std::strerror(errno));
        return std::string(name.data());
    });
}

// What an outside program leaves here may be a tree.
ScratchDirectory::~ScratchDirectory() {
    settleListed(path_, [&] { removeTree(path_); });
}

}  // namespace mksfx
