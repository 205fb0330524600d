#include "support/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// True while the program reads the terminal key by key.
bool readingKeys(int master) {
    termios mode;
    return ::tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON);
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
    bool stdinPipe = !withTerminal && !opt.closeStdin && opt.stdinPath.empty();
    if (stdinPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;

    // Buffered output of the test process must not be written a second time by the child.
    std::fflush(nullptr);
    int master = -1;
    pid_t pid;
    if (withTerminal) {
        winsize ws = {};
        ws.ws_row = opt.rows;
        ws.ws_col = opt.cols;
        pid = ::forkpty(&master, nullptr, nullptr, &ws);
    } else {
        pid = ::fork();
    }
    if (pid < 0) return result;
    if (pid == 0) {
        if (!withTerminal) {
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
    int inputFd = -1;
    if (inPipe[0] >= 0) {
        ::close(inPipe[0]);
        inputFd = inPipe[1];
        setNonBlocking(inputFd);
    }

    const int64_t deadline = nowMs() + opt.timeoutMs;
    int64_t sendAt = -1;  // when the matched step's keys are due
    bool waitingUntil = false;  // the step's text has appeared; its `until` is awaited
    bool reaped = false;
    int status = 0;
    for (;;) {
        // Feed standard input until it is all written, then end it.
        if (inputFd >= 0) {
            if (!pendingInput.empty()) {
                ssize_t n = ::write(inputFd, pendingInput.data(), pendingInput.size());
                if (n > 0) pendingInput.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR) pendingInput.clear();
            }
            if (pendingInput.empty()) {
                ::close(inputFd);
                inputFd = -1;
            }
        }

        // Carry out the steps whose text has appeared.
        while (result.stepsDone < steps.size()) {
            const PtyStep& step = steps[result.stepsDone];
            if (sendAt < 0 && !waitingUntil) {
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
                waitingUntil = true;
            }
            if (waitingUntil) {
                if (step.until && !step.until()) break;
                waitingUntil = false;
                sendAt = nowMs() + (step.send.empty() && step.signal == 0 ? 0 : opt.settleMs);
            }
            if (nowMs() < sendAt) break;
            if (step.keyRead && !step.send.empty() && master >= 0 && !readingKeys(master)) break;
            if (!step.send.empty() && master >= 0) writeAll(master, step.send);
            if (step.signal != 0 && !reaped) ::kill(pid, step.signal);
            sendAt = -1;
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
        int64_t wait = std::min<int64_t>(deadline - now, 5);
        if (sendAt >= 0) wait = std::max<int64_t>(0, std::min(wait, sendAt - now));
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
