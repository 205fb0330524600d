#pragma once
// Starting another program and waiting for it: the program that a self-extracting archive names for after
// its extraction.
#include <cstddef>

// True when path names a regular file that this process may execute.
bool isExecutableFile(const char* path);
// True when path names anything, through links, as a start would find it.
bool pathExists(const char* path);
// The path of the first executable file called name in the directories of PATH; false when there is none.
bool findOnPath(const char* name, char* out, size_t size);

// How a started program ended, in the terms a shell reports it in.
struct ChildOutcome {
    int startError = 0;  // errno when the program could not be started (or the directory not entered), else 0
    int status = 0;      // its exit status, or 128 + the signal that ended it
    int signal = 0;      // the signal that ended it, 0 when it exited
};

// Starts argv[0], a path that is not searched for, with the arguments argv (null-terminated), in directory
// (the child alone changes to it; this process stays where it is), and waits until it ends. The terminal
// is put back in its own mode first. While the program runs, Ctrl-C and Ctrl-\ reach it with their
// default actions and are ignored here.
ChildOutcome runProgramAndWait(const char* const* argv, const char* directory);
