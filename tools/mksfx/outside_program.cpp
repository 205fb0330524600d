#include "outside_program.h"

#include "mksfx_error.h"
#include "signal_cleanup.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace mksfx {
namespace {

// What is kept of the messages for the refusal, and how much a program may write before it is taken for
// one that will not stop (zip -q writes nothing when it succeeds, and a few lines when it refuses).
constexpr std::size_t KEPT_MESSAGES = 4096;
constexpr std::size_t MESSAGE_LIMIT = 1 << 20;
constexpr std::size_t SHOWN_LINE = 200;
constexpr std::size_t READ_SIZE = 16384;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw MksfxError(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeEnd(fds_[0]); }
    void closeWrite() { closeEnd(fds_[1]); }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// The last line that says something, on one line of printable bytes: the messages are the program's own.
std::string lastLine(const std::string& messages) {
    std::size_t end = messages.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    std::size_t start = messages.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = messages.substr(start, std::min(end + 1 - start, SHOWN_LINE));
    start = line.find_first_not_of(" \t");
    line.erase(0, start);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return line;
}

std::string statusText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return "killed by signal " + (name ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status)));
    }
    return "wait status " + std::to_string(status);
}

pid_t spawn(const OutsideProgram& program, const Pipe& messages) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages.write(), STDERR_FILENO);
    // Its own group, to be stopped with whatever it starts; the signals as a program expects them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    addChangedSignals(defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const std::string& arg : program.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw MksfxError(program.whenMissing + ": " + std::strerror(spawned));
    return child;
}

}  // namespace

void runOutsideProgram(const OutsideProgram& program) {
    Pipe messages;
    const pid_t child = startListedProgram([&] { return spawn(program, messages); });
    messages.closeWrite();
    // Read to the end (every writer gone) or to the limit.
    std::string kept;
    std::size_t total = 0;
    bool stopped = false;
    char buffer[READ_SIZE];
    for (;;) {
        ssize_t n = ::read(messages.read(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        kept.append(buffer, static_cast<std::size_t>(n));
        if (kept.size() > KEPT_MESSAGES) kept.erase(0, kept.size() - KEPT_MESSAGES);
        if (total > MESSAGE_LIMIT) {
            ::kill(-child, SIGKILL);
            stopped = true;
            break;
        }
    }
    messages.closeRead();
    // Seen without reaping it, so that its group's number stays its own until it is off the list.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    const int status = reapListedProgram(child);
    std::string said = lastLine(kept);
    std::string reason = stopped
                             ? "stopped: it wrote more than " + std::to_string(MESSAGE_LIMIT >> 20) + " MiB of messages"
                             : statusText(status);
    if (stopped || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw MksfxError(program.shownAs + " failed (" + reason + ")" + (said.empty() ? "" : ": " + said));
}

}  // namespace mksfx
