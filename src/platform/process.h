#pragma once
// Process-wide services: standard descriptors, the break handler, the program's own file, the exit.
#include <csignal>
#include <cstddef>

// Set by the Ctrl-C / Ctrl-\ handler; examined and cleared before every read and write.
extern volatile std::sig_atomic_t breakPending;

using BreakHandler = int (*)(unsigned event);
constexpr unsigned BREAK_EVENT_CTRL_C = 0;
constexpr unsigned BREAK_EVENT_CTRL_BREAK = 1;

// Opens /dev/null on any of the descriptors 0 to 2 that are closed; ignores SIGPIPE and SIGXFSZ, so that a
// closed pipe or a file-size limit is a write error rather than a death; and catches SIGTERM and SIGHUP
// (unless they were ignored at start, as under nohup), which then end the run at its next read or write.
void platformInitProcess();
// What must be undone before SIGTERM or SIGHUP ends the run (the file being written, left partial).
void platformSetEndCleanup(void (*cleanup)());
// When SIGTERM or SIGHUP came, ends the process as that signal does (the shell reports 128 + its number),
// after putting the terminal back and running the clean-up; returns at once otherwise.
void platformEndIfSignalled();
// Installs (add true) the handler for Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT); 0 on success.
int platformSetBreakHandler(BreakHandler handler, bool add);
// The running program's own file; 0 on success.
int platformModuleFileName(char* out, size_t size);
// The value of an environment variable, null when it is not set.
const char* platformEnvironmentValue(const char* name);
// Registers a function that runs at every process exit.
int platformAtExit(void (*function)());
// A function that runs first at every platformExit, before anything is torn down: what the run holds back
// is settled there. It may itself end the run by platformExit.
void platformSetExitGate(void (*gate)());
[[noreturn]] void platformExit(int status);
