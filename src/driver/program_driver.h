#pragma once
// The program from process entry to exit: start-up, the command, the loop over archives, the exit status.
#include <memory>

class ArchiveContext;
class ConsoleUi;
class SfxConfig;
struct ProgramConfig;

// The objects of a run, owned by runProgram's frame and nowhere else; the floors below reach them through
// consoleUi(), archiveContext() and currentConfig() while they exist.
struct RunObjects {
    RunObjects();
    ~RunObjects();
    RunObjects(const RunObjects&) = delete;
    RunObjects& operator=(const RunObjects&) = delete;

    std::unique_ptr<ConsoleUi> ui;
    std::unique_ptr<ArchiveContext> context;
    std::unique_ptr<SfxConfig> config;  // the archive in hand's; after the loop, the last one's
};

[[noreturn]] void runProgram(int argc, char** argv);
// Makes the run's objects (ending the run when memory is short) and registers what the end of the run does.
void startUp(RunObjects& objects);
void shutDown();
int onConsoleControl(unsigned event);
// The command for each archive found; own is the program file's configuration, which the archive that is
// that file takes.
void runCommand(RunObjects& objects, ProgramConfig& own);
void finishRun();
// Puts every process-wide state back as a new process finds it, for a harness that runs the program many
// times in one process (fuzzing); the registered exit clean-up must have run first.
void resetProgramState();

// The directory handed to the program run after an extraction.
const char* extractDirectory();
