#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/fuzz_hooks.h"
#include "platform/program_file.h"
#include "platform/terminal.h"

volatile std::sig_atomic_t breakPending = 0;

namespace {

BreakHandler installedHandler = nullptr;
void (*endCleanup)() = nullptr;
void (*exitGate)() = nullptr;
volatile std::sig_atomic_t endingSignal = 0;

void onSignal(int signal) {
    if (installedHandler) installedHandler(signal == SIGINT ? BREAK_EVENT_CTRL_C : BREAK_EVENT_CTRL_BREAK);
}

#if !defined(TAVRO_FUZZ)
// The run is asked to end from outside. The break flag wakes every wait that a Ctrl-C wakes; whoever
// finds it set asks platformEndIfSignalled first.
void onEndingSignal(int signal) {
    endingSignal = signal;
    breakPending = 1;
}

// The signals that end a run from outside. Without a handler they would kill it in the middle of a write,
// leaving the partial file and a terminal without echo.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP};
#endif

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
    // A closed pipe is a write error to ignore, not a reason to die; a file past the size limit is a
    // failed write, which ends the run as a full disk does.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
#if !defined(TAVRO_FUZZ)  // a fuzzing harness keeps its own
    struct sigaction ending = {};
    sigemptyset(&ending.sa_mask);
    ending.sa_handler = onEndingSignal;  // no SA_RESTART: a blocked read returns
    for (int signal : ENDING_SIGNALS) {
        struct sigaction found = {};
        if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) sigaction(signal, &ending, nullptr);
    }
#endif
}

void platformSetEndCleanup(void (*cleanup)()) { endCleanup = cleanup; }

void platformEndIfSignalled() {
    const int signal = endingSignal;
    static bool ending = false;
    if (signal == 0 || ending) return;
    ending = true;  // the clean-up's own reads and writes go on
    breakPending = 0;
    terminalRestore();
    if (endCleanup) endCleanup();
    std::fflush(nullptr);  // the error log keeps what it was given
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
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

#if defined(TAVRO_FUZZ)
namespace {
char fuzzModuleFile[PATH_MAX] = {};
constexpr int MAX_EXIT_FUNCTIONS = 8;
void (*exitFunctions[MAX_EXIT_FUNCTIONS])() = {};
int exitFunctionCount = 0;
}  // namespace

void fuzzSetModuleFileName(const char* path) {
    std::strncpy(fuzzModuleFile, path, sizeof fuzzModuleFile - 1);
    fuzzModuleFile[sizeof fuzzModuleFile - 1] = '\0';
}

void fuzzRunExitFunctions() {
    while (exitFunctionCount > 0) exitFunctions[--exitFunctionCount]();
}
#endif

const char* platformEnvironmentValue(const char* name) { return std::getenv(name); }

int platformModuleFileName(char* out, size_t size) {
    if (size == 0) return 1;
#if defined(TAVRO_FUZZ)
    size_t length = std::strlen(fuzzModuleFile);
    if (length >= size) return 1;
    std::memcpy(out, fuzzModuleFile, length + 1);
    return 0;
#endif
    // readlink cuts a long path silently; a path that does not fit is a failure, never a shorter name.
    char path[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n >= 0 && static_cast<size_t>(n) < size && static_cast<size_t>(n) < sizeof path) {
        std::memcpy(out, path, static_cast<size_t>(n));
        out[n] = '\0';
        return 0;
    }
    // Without /proc: the path the kernel was asked to run, then the name we were started under.
    const char* executed = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    // A name without a '/' given to execve is relative to the current directory: an empty PATH.
    if (locateProgramFile(executed, "", out, size) == 0) return 0;
    if (locateProgramFile(program_invocation_name, std::getenv("PATH"), out, size) == 0) return 0;
    out[0] = '\0';
    return 1;
}

int platformAtExit(void (*function)()) {
#if defined(TAVRO_FUZZ)
    if (exitFunctionCount == MAX_EXIT_FUNCTIONS) return 1;
    exitFunctions[exitFunctionCount++] = function;
    return 0;
#else
    return std::atexit(function) == 0 ? 0 : 1;
#endif
}

void platformSetExitGate(void (*gate)()) { exitGate = gate; }

void platformExit(int status) {
    if (exitGate) exitGate();
    terminalRestore();
#if defined(TAVRO_FUZZ)
    throw ProgramEnd{status};
#else
    std::exit(status);
#endif
}
