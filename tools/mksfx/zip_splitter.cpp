#include "zip_splitter.h"

#include "mksfx_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mksfx {
namespace {

std::string firstLine(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

} // namespace

ZipSplitter::ZipSplitter(const std::string& archive, const std::string& size) {
    std::string messages = scratch_.file("zip.messages");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string sizeArgument = size;
    // A name that zip could take for an option is given as a path.
    std::string input = archive.starts_with("-") ? "./" + archive : archive;
    std::string out = lastPartPath();
    std::vector<char*> argv = {const_cast<char*>("zip"), const_cast<char*>("-q"), const_cast<char*>("-s"),
                               sizeArgument.data(), input.data(), const_cast<char*>("--out"), out.data(), nullptr};
    pid_t child = 0;
    int spawned = ::posix_spawnp(&child, "zip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::string why = std::strerror(spawned);
        throw MksfxError("--split needs Info-ZIP zip on PATH: " + why);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string said = firstLine(messages);
        throw MksfxError(archive + ": zip -s " + size + " failed" + (said.empty() ? "" : ": " + said));
    }
}

} // namespace mksfx
