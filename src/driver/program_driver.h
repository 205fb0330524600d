#pragma once
// The program from process entry to exit: start-up, the command, the loop over archives, the exit status.

[[noreturn]] void runProgram(int argc, char** argv);
void startUp();
void shutDown();
int onConsoleControl(unsigned event);
void runCommand();
void finishRun();

// The directory handed to the program run after an extraction.
const char* extractDirectory();
