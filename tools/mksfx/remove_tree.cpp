/*
 * Removes a tree with nftw in depth order, so each directory comes after its contents.
 */
#include "remove_tree.h"

#include <ftw.h>
#include <unistd.h>

namespace mksfx {
namespace {

constexpr int OPEN_DIRECTORIES = 16;

int removeOne(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_DNR)
        ::rmdir(path);
    else
        ::unlink(path);
    // Returning zero keeps the walk going after any failed removal.
    return 0;
}

}  // namespace

void removeTree(const std::string& path) {
    ::nftw(path.c_str(), removeOne, OPEN_DIRECTORIES, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

}  // namespace mksfx
