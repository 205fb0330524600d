#pragma once
// Numbered errors (E), archive-format errors (Z) and warnings (W); the exit status.
#include <cstdint>

#include "format/message_numbers.h"
#include "platform/process.h"  // breakPending

// Set to 1 by every warning; the normal end of a run returns it.
extern int32_t exitStatus;
// Counted by every warning about an entry (not by the overwrite questions, which ask rather than report a
// fault): an extraction with any is not followed by the program the configuration block names.
extern uint32_t faultCount;

[[noreturn]] void fatalError(unsigned code, const char* detail, bool withHelp = false);
[[noreturn]] void fatalErrorWithHelp(unsigned code, const char* detail);
[[noreturn]] void formatError(unsigned code, const char* detail = nullptr);
// The detail of every message comes from outside (a name, a path, an option word): its controls are
// shown visibly on standard error and in the log (format/shown_text.h).
void warning(unsigned code, const char* detail, bool newLine);
// An overwrite question (W7, W26) as a warning without a line end: the question is the program's own,
// with its line break, and the name in it already shown visibly.
void questionWarning(unsigned code, const char* question);
[[noreturn]] void outOfMemory();
void logMessage(const char* text);
// A line of the program's own about the run, not numbered and not a warning: "TAVRO: " text, a blank and
// the detail (from outside, shown visibly) on standard error after the pending output, and in the log
// without the "TAVRO: ". An empty detail adds nothing.
void notice(const char* text, const char* detail = "");

// The error log of the run ("tverrlog.txt"), opened by the driver when the configuration asks for it.
bool openErrorLog(const char* path);

// Hooks that the later layers register, so the catalogue needs none of them: the archive context's
// clean-up before an error ends the run, the help screen, and whether the configuration asks for the log.
void setErrorCleanup(void (*cleanup)());
void setHelpScreen(void (*showHelp)());
void setLogEnabledQuery(bool (*logEnabled)());

const char* errorMessageText(unsigned code);
const char* warningMessageText(unsigned code);
