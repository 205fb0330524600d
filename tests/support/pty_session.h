#pragma once
// Runs a program, or a function in a forked child, on a pseudo-terminal and types keys into it.
//
// The child gets the pseudo-terminal as its controlling terminal (/dev/tty) and as standard input. Its
// standard output and standard error go to pipes by default, so that tests can compare them byte for byte
// while the keys arrive through the terminal; `terminal` holds what reached the terminal itself (echo, and
// the output streams when they are not captured; the terminal turns LF into CR LF there).
//
// Steps run in order. Each one waits until its `waitFor` text has appeared in the captured standard
// output, the captured standard error or the terminal output (an empty `waitFor` does not wait), then
// types `send` and, when `signal` is non-zero, sends that signal to the child.
// The program discards keys typed before it asks, so a step that types or signals waits, when `awaitRead`
// is set (the default), until the program is blocked reading the terminal: a key read (which polls the
// terminal without a time limit, after discarding what was typed ahead) or a line read. After a step
// that typed, the next such step also waits until the program has read some of those keys: until then
// it may still sleep in the very read that the keys are about to wake. No step waits for a time.
// A step whose keys must arrive while the program is busy (a Ctrl-C during output) clears `awaitRead`;
// keys that must be there before the program starts go in `PtyOptions::typedAhead`.
// A step's text is searched only after the end of the previous match in the same stream, so the same
// prompt can be waited for more than once. After the last step the runner reads until the child ends.
// A run that exceeds `timeoutMs` kills the child with SIGKILL and reports `timedOut`; it never hangs.
//
// The function form runs `body` in a forked child of the test process: the body sets up what it needs
// (console output, the console object, run settings) and ends the process itself (platformExit,
// fatalError or _exit); when it returns, the child ends with _exit(0). The body must not use gtest
// assertions: it reports through its output or its exit status, and the parent checks them.
//
// runWithoutTerminal is the same without a terminal: the child starts a new session (so /dev/tty cannot
// be opened), standard input is a pipe holding `stdinText` and then at its end, the file `stdinPath`
// when one is named, or closed when `closeStdin` is set. Steps may still wait for output and send
// signals; their `send` text and `awaitRead` are ignored.
//
// A step's `until`, when given, is a further condition that the runner tests every few milliseconds
// after the step's text has appeared (for example that a file has grown); the step goes on when it holds.
#include <functional>
#include <string>
#include <vector>

struct PtyStep {
    std::string waitFor;    // text to wait for; empty: go on at once
    std::string send;       // bytes to type on the terminal after it appeared
    int signal = 0;         // signal to send to the child after the bytes, 0 for none
    bool awaitRead = true;  // type or signal only while the program waits for terminal input (see above)
    std::function<bool()> until = nullptr;  // also wait until this holds; empty: no further condition
};

struct PtyOptions {
    std::string cwd;               // working directory of the child; empty: the test's own
    std::vector<std::string> env;  // "NAME=value" sets, "NAME" alone removes, in the child's environment
    unsigned short rows = 24;      // window size of the terminal
    unsigned short cols = 80;
    bool captureStdout = true;  // standard output to a pipe (PtyResult::out), else to the terminal
    bool captureStderr = true;  // standard error to a pipe (PtyResult::err), else to the terminal
    std::string typedAhead;     // keys in the terminal's input before the program starts
    int timeoutMs = 60000;      // limit for the whole run, reached only by a hang
    std::string stdinText;      // runWithoutTerminal: what standard input holds before its end
    bool closeStdin = false;    // runWithoutTerminal: standard input closed rather than an empty pipe
    std::string stdinPath;      // runWithoutTerminal: standard input opened on this file (e.g. /dev/null)
};

struct PtyResult {
    std::string out;                       // captured standard output
    std::string err;                       // captured standard error
    std::string terminal;                  // what reached the terminal
    int exitStatus = -1;                   // the status the child ended with, -1 when it was ended by a signal
    int signal = 0;                        // the signal that ended the child, 0 when it exited
    bool timedOut = false;                 // the run was stopped by the time limit
    size_t stepsDone = 0;                  // steps carried out; fewer than given when a text never came
    unsigned long terminalLocalModes = 0;  // runInPty: the terminal's c_lflag (ECHO, ICANON, ...) once the child ended
};

PtyResult runInPty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps, const PtyOptions& opt = {});
PtyResult runInPty(const std::function<void()>& body, const std::vector<PtyStep>& steps, const PtyOptions& opt = {});
PtyResult runWithoutTerminal(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps = {},
                             const PtyOptions& opt = {});
PtyResult runWithoutTerminal(const std::function<void()>& body, const std::vector<PtyStep>& steps = {},
                             const PtyOptions& opt = {});

// Shows control bytes as escapes (\r, \n, \x1b), for readable failure messages.
std::string visible(const std::string& bytes);
