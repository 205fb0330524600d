#include "platform/child_process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/path_search.h"
#include "platform/terminal.h"

extern char** environ;

bool isExecutableFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

bool pathExists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool findOnPath(const char* name, char* out, size_t size) {
    if (size == 0) return false;
    return searchPathList(std::getenv("PATH"), name, [&](const char* candidate) {
        const size_t length = std::strlen(candidate);
        if (length >= size || !isExecutableFile(candidate)) return false;
        std::memcpy(out, candidate, length + 1);
        return true;
    });
}

ChildOutcome runProgramAndWait(const char* const* argv, const char* directory) {
    ChildOutcome outcome;
#if defined(TAVRO_FUZZ)
    (void)argv;
    (void)directory;
    outcome.startError = ENOSYS;  // a fuzzing run never starts anything
    return outcome;
#endif
    terminalRestore();
    // Ignored here before the start, so that no break between the start and the wait ends this process;
    // the child gets the default actions back (SIGPIPE and SIGXFSZ too, which this process ignores).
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
    sigaddset(&defaults, SIGXFSZ);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The change of directory happens in the child between its fork and its exec: a failure there comes
    // back like a failed exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int failed = directory ? posix_spawn_file_actions_addchdir_np(&actions, directory) : 0;
    pid_t child = 0;
    if (failed == 0)
        failed = posix_spawn(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status)) {
            outcome.signal = WTERMSIG(status);
            outcome.status = 128 + outcome.signal;
        } else {
            outcome.status = WEXITSTATUS(status);
        }
    } else {
        outcome.startError = failed;
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    return outcome;
}
