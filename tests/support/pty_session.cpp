#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Capture {
    int fd = -1;
    std::string* text = nullptr;
    size_t searchFrom = 0;  // where the next step's text is looked for
};

// Reads what is available; false when the descriptor has ended (end of file, or EIO on a pty master whose
// other side is closed).
bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Where the runner learns that the child waits for a key. Seeing the prompt is not enough: the program
// writes it, then discards what was typed ahead, then reads, so keys typed when the prompt shows may be
// thrown away, and a pause before typing only makes that less likely on a slow or busy machine. What the
// kernel shows of the child is exact instead: it sleeps ('S' in /proc/PID/stat) in a system call
// (/proc/PID/syscall) that reads the terminal, or that polls it without a time limit (a poll with a limit
// is the wait for the rest of an escape sequence). Keys written to the terminal reach its reading side a
// moment later, so just after typing the child may still sleep in the read that they are about to end;
// its count of bytes read (/proc/PID/io) tells whether it has taken them since.

std::string procFile(pid_t pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : 0;
    char buffer[4096];
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
    // Without these files no step could ever type: say why rather than time out in silence. (A child
    // that has just ended has them no more; that is no reason to complain.)
    static bool told = false;
    if (n < 0 && errno != ENOENT && errno != ESRCH && !told) {
        std::fprintf(stderr, "pty_session: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        told = true;
    }
    return text;
}

bool isTerminal(pid_t pid, long fd, const std::string& terminalName) {
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[256];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string name(target, static_cast<size_t>(n));
    // The child's /dev/tty is this terminal: it is the child's controlling terminal.
    return name == terminalName || name == "/dev/tty";
}

// Whether one of the `count` poll entries at `address` in the child asks for input from the terminal.
bool pollsTerminal(pid_t pid, unsigned long address, unsigned long count, const std::string& terminalName) {
    if (count == 0 || count > 16) return false;
    std::string path = "/proc/" + std::to_string(pid) + "/mem";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    pollfd entries[16];
    size_t size = count * sizeof(pollfd);
    bool read = ::pread(fd, entries, size, static_cast<off_t>(address)) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!read) return false;
    for (unsigned long i = 0; i < count; ++i)
        if ((entries[i].events & POLLIN) && isTerminal(pid, entries[i].fd, terminalName)) return true;
    return false;
}

bool waitsForTerminal(pid_t pid, const std::string& terminalName) {
    // The system call first: a child that leaves it changes state; one asleep in it stays there until
    // it gets input or a signal, and only the runner gives it either.
    std::string call = procFile(pid, "syscall");
    long number = -1;
    unsigned long arg0 = 0, arg1 = 0, arg2 = 0;
    if (std::sscanf(call.c_str(), "%ld %lx %lx %lx", &number, &arg0, &arg1, &arg2) != 4) return false;
    std::string stat = procFile(pid, "stat");
    size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || stat.compare(nameEnd, 4, ") S ") != 0) return false;
    if (number == SYS_read) return isTerminal(pid, static_cast<long>(arg0), terminalName);
    bool endless = false;
    if (number == SYS_ppoll) endless = arg2 == 0;  // no time-out structure
#ifdef SYS_poll
    if (number == SYS_poll) endless = static_cast<int>(arg2) < 0;
#endif
    return endless && pollsTerminal(pid, arg0, arg1, terminalName);
}

// Bytes the child has read so far, from files and the terminal alike; -1 when unknown.
long long bytesRead(pid_t pid) {
    std::string io = procFile(pid, "io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What every child does before it runs: its own dispositions, directory and environment.
void prepareChild(const PtyOptions& opt) {
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGTTOU, SIGTTIN}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) _exit(126);
    for (const std::string& entry : opt.env) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            ::unsetenv(entry.c_str());
        else
            ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
}

[[noreturn]] void runChild(const std::vector<std::string>* argv, const std::function<void()>* body) {
    if (body) {
        (*body)();
        _exit(0);
    }
    std::vector<char*> args;
    for (const std::string& a : *argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
}

PtyResult run(const std::vector<std::string>* argv, const std::function<void()>* body,
              const std::vector<PtyStep>& steps, const PtyOptions& opt, bool withTerminal) {
    PtyResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    bool captureOut = opt.captureStdout || !withTerminal;
    bool captureErr = opt.captureStderr || !withTerminal;
    if (captureOut && ::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (captureErr && ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    if (!withTerminal && !opt.closeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;

    // Buffered output of the test process must not be written a second time by the child.
    std::fflush(nullptr);
    int master = -1;
    pid_t pid;
    std::string terminalName;
    int slave = -1;
    if (withTerminal) {
        winsize ws = {};
        ws.ws_row = opt.rows;
        ws.ws_col = opt.cols;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return result;
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        terminalName = ::ptsname(master);
        // Keys written before the child exists are in the terminal's input when the program starts, as if
        // typed while it was loading. Discarding typed-ahead keys (tcflush) also drops what the kernel has
        // not yet passed on to the reading side, so the program's first discarding sees them however late
        // it comes.
        writeAll(master, opt.typedAhead);
    }
    pid = ::fork();
    if (pid < 0) {
        if (withTerminal) {
            ::close(master);
            ::close(slave);
        }
        return result;
    }
    if (pid == 0) {
        if (withTerminal) {
            ::close(master);
            if (::login_tty(slave) != 0) _exit(125);
        } else {
            ::setsid();
            if (opt.closeStdin) {
                ::close(0);
            } else if (!opt.stdinPath.empty()) {
                int fd = ::open(opt.stdinPath.c_str(), O_RDONLY);
                if (fd < 0) _exit(126);
                if (fd != 0) {
                    ::dup2(fd, 0);
                    ::close(fd);
                }
            } else {
                ::dup2(inPipe[0], 0);
            }
        }
        if (captureOut) ::dup2(outPipe[1], 1);
        if (captureErr) ::dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            if (fd > 2) ::close(fd);
        prepareChild(opt);
        runChild(argv, body);
    }

    if (slave >= 0) ::close(slave);
    // The modes the child leaves on the terminal stay readable through the master after the child ended.
    int modes = master >= 0 ? ::fcntl(master, F_DUPFD_CLOEXEC, 3) : -1;

    std::vector<Capture> captures;
    if (captureOut) {
        ::close(outPipe[1]);
        captures.push_back({outPipe[0], &result.out});
    }
    if (captureErr) {
        ::close(errPipe[1]);
        captures.push_back({errPipe[0], &result.err});
    }
    if (master >= 0) captures.push_back({master, &result.terminal});
    for (Capture& c : captures) setNonBlocking(c.fd);
    std::string pendingInput = opt.stdinText;
    // A child that ends without reading its standard input must not end the test with SIGPIPE.
    struct IgnoredPipeSignal {
        struct sigaction previous {};
        IgnoredPipeSignal() {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, &previous);
        }
        ~IgnoredPipeSignal() { ::sigaction(SIGPIPE, &previous, nullptr); }
    } pipeSignal;
    int inputFd = -1;
    if (inPipe[0] >= 0) {
        ::close(inPipe[0]);
        inputFd = inPipe[1];
        setNonBlocking(inputFd);
    }

    const int64_t deadline = nowMs() + opt.timeoutMs;
    bool textSeen = false;         // the current step's text has appeared
    long long readWhenTyped = -1;  // the child's byte count when keys were last typed at a read
    bool reaped = false;
    int status = 0;
    for (;;) {
        // Feed standard input until it is all written, then end it.
        if (inputFd >= 0) {
            if (!pendingInput.empty()) {
                ssize_t n = ::write(inputFd, pendingInput.data(), pendingInput.size());
                if (n > 0)
                    pendingInput.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    pendingInput.clear();
            }
            if (pendingInput.empty()) {
                ::close(inputFd);
                inputFd = -1;
            }
        }

        // Carry out the steps whose text has appeared, each once the child waits for input if it must.
        while (result.stepsDone < steps.size()) {
            const PtyStep& step = steps[result.stepsDone];
            if (!textSeen) {
                bool found = step.waitFor.empty();
                for (Capture& c : captures) {
                    if (found) break;
                    size_t at = c.text->find(step.waitFor, c.searchFrom);
                    if (at != std::string::npos) {
                        c.searchFrom = at + step.waitFor.size();
                        found = true;
                    }
                }
                if (!found) break;
                textSeen = true;
            }
            if (step.until && !step.until()) break;
            bool acts = (!step.send.empty() && master >= 0) || step.signal != 0;
            bool atRead = acts && step.awaitRead && master >= 0;
            if (atRead) {
                if (reaped) break;
                // The count is taken before and after the look at the child's state: a child that had read
                // some of the keys typed last before it was seen waiting has begun a new wait since then,
                // while one seen still asleep in the wait those keys are about to end has read none yet.
                long long before = bytesRead(pid);
                if (before < 0 || before <= readWhenTyped || !waitsForTerminal(pid, terminalName)) break;
                if (bytesRead(pid) != before) break;
                if (!step.send.empty()) readWhenTyped = before;
            }
            if (!step.send.empty() && master >= 0) writeAll(master, step.send);
            if (step.signal != 0 && !reaped) ::kill(pid, step.signal);
            textSeen = false;
            ++result.stepsDone;
        }

        bool anyOpen = std::any_of(captures.begin(), captures.end(), [](const Capture& c) { return c.fd >= 0; });
        if (reaped && !anyOpen) break;
        int64_t now = nowMs();
        if (now >= deadline) {
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                reaped = true;
            }
            result.timedOut = true;
            break;
        }

        std::vector<pollfd> fds;
        for (const Capture& c : captures)
            if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
        // While a step waits for the child to read, its state is looked at again every few milliseconds.
        int64_t wait = std::min<int64_t>(deadline - now, 5);
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        for (Capture& c : captures) {
            if (c.fd < 0) continue;
            if (!drain(c.fd, *c.text)) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    }
    for (Capture& c : captures) {
        if (c.fd < 0) continue;
        drain(c.fd, *c.text);
        ::close(c.fd);
    }
    if (inputFd >= 0) ::close(inputFd);
    if (modes >= 0) {
        termios left;
        if (::tcgetattr(modes, &left) == 0) result.terminalLocalModes = left.c_lflag;
        ::close(modes);
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

PtyResult runInPty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps, const PtyOptions& opt) {
    return run(&argv, nullptr, steps, opt, true);
}

PtyResult runInPty(const std::function<void()>& body, const std::vector<PtyStep>& steps, const PtyOptions& opt) {
    return run(nullptr, &body, steps, opt, true);
}

PtyResult runWithoutTerminal(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps,
                             const PtyOptions& opt) {
    return run(&argv, nullptr, steps, opt, false);
}

PtyResult runWithoutTerminal(const std::function<void()>& body, const std::vector<PtyStep>& steps,
                             const PtyOptions& opt) {
    return run(nullptr, &body, steps, opt, false);
}

std::string visible(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}
