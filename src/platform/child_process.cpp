#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal.h"

extern char** environ;

bool isExecutableFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

bool findOnPath(const char* name, char* out, size_t size) {
    const char* path = std::getenv("PATH");
    if (!path || size == 0) return false;
    const size_t nameLength = std::strlen(name);
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        size_t dirLength = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
        // An empty entry names the current directory.
        if (dirLength == 0) {
            dir = ".";
            dirLength = 1;
        }
        if (dirLength + 1 + nameLength < size) {
            std::memcpy(out, dir, dirLength);
            out[dirLength] = '/';
            std::memcpy(out + dirLength + 1, name, nameLength + 1);
            if (isExecutableFile(out)) return true;
        }
        if (!end) return false;
        dir = end;
    }
}

int runProgramAndWait(const char* const* argv) {
#if defined(TAVRO_FUZZ)
    (void)argv;
    return 1;  // a fuzzing run never starts anything
#endif
    terminalRestore();
    // Ignored here before the start, so that no break between the start and the wait ends this process;
    // the child gets the default actions back (SIGPIPE too, which this process ignores).
    struct sigaction ignore = {}, savedInt = {}, savedQuit = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    int failed = posix_spawn(&child, argv[0], nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    return failed == 0 ? 0 : 1;
}
