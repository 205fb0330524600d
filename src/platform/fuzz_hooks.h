#pragma once
// Fuzz builds only (TAVRO_FUZZ): the seams through which a fuzzing harness runs the whole program many
// times in one process. The end of the program returns to the harness instead of ending the process, the
// program's own file is one that the harness writes, no terminal is ever opened, and the standard
// descriptors the program writes to are /dev/null, so that only real faults stop a campaign.
#if defined(TAVRO_FUZZ)

// Thrown by platformExit; the harness catches it, then calls fuzzRunExitFunctions.
struct ProgramEnd {
    int status;
};

// The file that platformModuleFileName answers from now on.
void fuzzSetModuleFileName(const char* path);
// Runs, last registered first, the functions the program registered with platformAtExit, and forgets them.
void fuzzRunExitFunctions();

#endif
