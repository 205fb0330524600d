#pragma once
// The program from process entry to exit: start-up, the command, the loop over archives, the exit status.

[[noreturn]] void runProgram(int argc, char** argv);
void startUp();
void shutDown();
int onConsoleControl(unsigned event);
struct ProgramConfig;
// The command for each archive found; own is the program file's configuration, which the archive that is
// that file takes.
void runCommand(ProgramConfig& own);
void finishRun();
// Puts every process-wide state back as a new process finds it, for a harness that runs the program many
// times in one process (fuzzing); the registered exit clean-up must have run first.
void resetProgramState();

// The directory handed to the program run after an extraction.
const char* extractDirectory();
