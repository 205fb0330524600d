#include "platform/process.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/terminal.h"

volatile std::sig_atomic_t breakPending = 0;

namespace {

BreakHandler installedHandler = nullptr;

void onSignal(int signal) {
    if (installedHandler) installedHandler(signal == SIGINT ? BREAK_EVENT_CTRL_C : BREAK_EVENT_CTRL_BREAK);
}

}  // namespace

void platformInitProcess() {
    // A closed standard descriptor would be taken by the next file opened; give it /dev/null first.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    // A closed pipe is a write error to ignore, not a reason to die.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
}

int platformSetBreakHandler(BreakHandler handler, bool add) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read returns so that the break is noticed.
    action.sa_flags = 0;
    if (add) {
        installedHandler = handler;
        action.sa_handler = onSignal;
    } else {
        installedHandler = nullptr;
        action.sa_handler = SIG_DFL;
    }
    if (sigaction(SIGINT, &action, nullptr) != 0) return 1;
    if (sigaction(SIGQUIT, &action, nullptr) != 0) return 1;
    return 0;
}

int platformModuleFileName(char* out, size_t size) {
    if (size == 0) return 1;
    // readlink cuts a long path silently; a path that does not fit is a failure, never a shorter name.
    char path[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= sizeof path) {
        out[0] = '\0';
        return 1;
    }
    std::memcpy(out, path, static_cast<size_t>(n));
    out[n] = '\0';
    return 0;
}

int platformAtExit(void (*function)()) { return std::atexit(function) == 0 ? 0 : 1; }

void platformExit(int status) {
    terminalRestore();
    std::exit(status);
}
