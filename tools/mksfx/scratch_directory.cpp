#include "scratch_directory.h"

#include "mksfx_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace mksfx {

ScratchDirectory::ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavro-mksfx-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw MksfxError(pattern + ": " + std::strerror(errno));
    path_ = name.data();
}

ScratchDirectory::~ScratchDirectory() {
    // The builder puts only plain files here, never directories.
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string entry = e->d_name;
            if (entry != "." && entry != "..") ::unlink(file(entry).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}

} // namespace mksfx
