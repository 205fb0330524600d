/*
 * Starts a program with posix_spawnp, feeds it optional input, collects its standard output and
 * standard error, then waits for its end and reports the exit status or signal. Fd owns each pipe
 * end, so every early return closes it. buildEnvironment and pointers build the argument and
 * environment arrays the spawn reads. millisecondsLeft bounds both the poll loop and the final
 * wait, and stopAtDeadline kills the child once the limit has passed.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// Closes its descriptor on every path out of runProcess.
struct Fd {
    // -1 means no descriptor; reset() closes at most once.
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // With O_CLOEXEC, the child keeps only the ends that the file actions dup2 onto 0, 1 and 2;
    // the rest close at exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    return true;
}

// The parent's environment with the requested variables replaced or added.
std::vector<std::string> buildEnvironment(const ProcessOptions& opt) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& [key, value] : opt.env) overridden = overridden || key == name;
        if (!overridden) env.push_back(std::move(entry));
    }
    for (const auto& [key, value] : opt.env) env.push_back(key + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    // The pointers point into `texts`, which must outlive the spawn and not change; the trailing
    // null ends the array as exec requires.
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Each stream keeps at most 64 MiB. Bytes beyond that are still read and then dropped, so the
// child never blocks on a full pipe.
constexpr size_t KEPT_OUTPUT = 64u << 20;

// Milliseconds left until the deadline for poll: -1 (wait for ever) without a limit, 0 once it passed.
int millisecondsLeft(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return -1;
    // A deadline 1,500 ms ahead gives 1500; a deadline already past gives 0, which makes poll
    // return at once.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

ProcessResult startFailure(const std::string& what, int error) {
    ProcessResult result;
    result.err = "runProcess: " + what + ": " + std::strerror(error);
    return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opt) {
    // There is no program name to spawn without argv[0].
    if (argv.empty()) return startFailure("no program", EINVAL);

    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return startFailure("pipe", errno);
    // The input pipe exists only when stdinData is set; otherwise the file actions open /dev/null
    // as standard input.
    if (opt.stdinData && !makePipe(inRead, inWrite)) return startFailure("pipe", errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (opt.stdinData)
        posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
    if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());

    // The child starts with default signal handling and nothing blocked, whatever the test
    // process has set up, in a session of its own (no controlling terminal).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Combined with POSIX_SPAWN_SETSIGDEF, this resets every signal to its default action in the
    // child.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    // The copy is needed because pointers() wants mutable strings.
    std::vector<std::string> args(argv);
    std::vector<std::string> env = buildEnvironment(opt);
    std::vector<char*> argPointers = pointers(args);
    std::vector<char*> envPointers = pointers(env);
    pid_t pid = -1;
    int spawnError = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) return startFailure("cannot start " + argv[0], spawnError);

    // The parent drops the child's ends. Reads then reach end of file once the child closes its
    // outputs, and writes fail instead of blocking once it closes its input.
    outWrite.reset();
    errWrite.reset();
    inRead.reset();

    // A child that exits without reading its input must not kill us with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous);

    ProcessResult result;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A timeoutSeconds of zero or less sets no limit.
    if (opt.timeoutSeconds > 0) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeoutSeconds);
    auto stopAtDeadline = [&] {
        // The child is killed only once, and only when the deadline has passed; after that, poll
        // waits without a limit for the pipes to close.
        if (result.timedOut || millisecondsLeft(deadline) != 0) return;
        ::kill(pid, SIGKILL);
        result.timedOut = true;
    };
    // An empty stdinData closes the pipe at once, so the child reads end of file straight away.
    std::string_view pending = opt.stdinData ? std::string_view(*opt.stdinData) : std::string_view();
    if (inWrite.fd >= 0) {
        ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
        if (pending.empty()) inWrite.reset();
    }
    // Both outputs and the input are served together, so a child that fills one pipe while
    // we wait on another cannot deadlock.
    while (outRead.fd >= 0 || errRead.fd >= 0 || inWrite.fd >= 0) {
        // poll ignores entries with a negative fd, so streams that are already closed drop out of
        // the set.
        pollfd fds[3] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}, {inWrite.fd, POLLOUT, 0}};
        int ready = ::poll(fds, 3, result.timedOut ? -1 : millisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A result of 0 comes only when the wait for the deadline ran out.
        if (ready == 0) {
            stopAtDeadline();
            continue;
        }
        Fd* readers[2] = {&outRead, &errRead};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // revents also covers a hang-up; the read then returns 0 and closes the stream.
            if (readers[i]->fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            ssize_t n = ::read(readers[i]->fd, buffer, sizeof buffer);
            if (n > 0) {
                // min() keeps `room` from wrapping below zero once a sink is full.
                size_t room = KEPT_OUTPUT - std::min(KEPT_OUTPUT, sinks[i]->size());
                sinks[i]->append(buffer, std::min(static_cast<size_t>(n), room));
            } else if (n == 0 || errno != EINTR) {
                readers[i]->reset();
            }
        }
        if (inWrite.fd >= 0 && fds[2].revents != 0) {
            ssize_t n = ::write(inWrite.fd, pending.data(), pending.size());
            if (n > 0) pending.remove_prefix(static_cast<size_t>(n));
            // A hard error such as EPIPE from a child that closed its input stops feeding it.
            if (pending.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) inWrite.reset();
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    // A child may close its outputs and go on running: the limit holds for its end as well.
    for (;;) {
        // With a live deadline, the wait is checked without blocking, at most every 20 ms; without
        // one, or after the kill, it blocks until the end.
        pid_t done = ::waitpid(pid, &status, deadline && !result.timedOut ? WNOHANG : 0);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0) {
            ::poll(nullptr, 0, std::min(millisecondsLeft(deadline), 20));
            stopAtDeadline();
        }
    }
    // Only one of exitStatus and signal is set, depending on how the child ended.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
