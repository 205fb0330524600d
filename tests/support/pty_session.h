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
// types `send` and, when `signal` is non-zero, sends that signal to the child. The program discards keys
// typed before it asks, so keys are typed only `settleMs` after the text appeared and, when `keyRead` is
// set (the default), only once the terminal is in non-canonical mode, that is while the program reads a
// single key (it switches the mode after discarding what was typed ahead). A step whose keys answer a
// line read (canonical mode) clears `keyRead`.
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
// signals; their `send` text is ignored.
//
// A step's `until`, when given, is a further condition that the runner tests every few milliseconds
// after the step's text has appeared (for example that a file has grown); the step goes on when it holds.
#include <functional>
#include <string>
#include <vector>

struct PtyStep {
    std::string waitFor;  // text to wait for; empty: go on at once
    std::string send;     // bytes to type on the terminal after it appeared
    int signal = 0;       // signal to send to the child after the bytes, 0 for none
    bool keyRead = true;  // type only while the program reads single keys (see above)
    std::function<bool()> until = nullptr;  // also wait until this holds; empty: no further condition
};

struct PtyOptions {
    std::string cwd;               // working directory of the child; empty: the test's own
    std::vector<std::string> env;  // "NAME=value" sets, "NAME" alone removes, in the child's environment
    unsigned short rows = 24;      // window size of the terminal
    unsigned short cols = 80;
    bool captureStdout = true;     // standard output to a pipe (PtyResult::out), else to the terminal
    bool captureStderr = true;     // standard error to a pipe (PtyResult::err), else to the terminal
    int settleMs = 150;            // pause between seeing a step's text and typing its keys
    int timeoutMs = 20000;         // limit for the whole run
    std::string stdinText;         // runWithoutTerminal: what standard input holds before its end
    bool closeStdin = false;       // runWithoutTerminal: standard input closed rather than an empty pipe
    std::string stdinPath;         // runWithoutTerminal: standard input opened on this file (e.g. /dev/null)
};

struct PtyResult {
    std::string out;       // captured standard output
    std::string err;       // captured standard error
    std::string terminal;  // what reached the terminal
    int exitStatus = -1;   // the status the child ended with, -1 when it was ended by a signal
    int signal = 0;        // the signal that ended the child, 0 when it exited
    bool timedOut = false; // the run was stopped by the time limit
    size_t stepsDone = 0;  // steps carried out; fewer than given when a text never came
};

PtyResult runInPty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps, const PtyOptions& opt = {});
PtyResult runInPty(const std::function<void()>& body, const std::vector<PtyStep>& steps, const PtyOptions& opt = {});
PtyResult runWithoutTerminal(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps = {},
                             const PtyOptions& opt = {});
PtyResult runWithoutTerminal(const std::function<void()>& body, const std::vector<PtyStep>& steps = {},
                             const PtyOptions& opt = {});

// Shows control bytes as escapes (\r, \n, \x1b), for readable failure messages.
std::string visible(const std::string& bytes);
