#pragma once
// What an extraction ends with: the completion line in the error log, the offer to run the program that
// the configuration block names, and the closing empty line.
#include <memory>

class SfxConfig;

// The completion line in the log; then, when the block asks for a program, nothing after a faulty
// extraction (a line says so), the program started without a question under CONFIG_RUN_UNATTENDED, or the
// question. A program that runs gets the words after "--" as its arguments, and how it ends (a status
// other than 0, a signal as 128 + its number, 127 or 126 when it cannot be started) becomes the run's.
void finishExtraction(const SfxConfig& config, const char* extractDirectory);

enum class RunAnswer { Yes, No, NoKeyboard };
// Asks "Do you want to run the following program: ...? (Y/N)" about command, shown as outside text even
// under SILENT; only Y and N answer. Without a keyboard the answer is N: NoKeyboard.
RunAnswer askRunProgram(const char* command);
// The absolute form of the extraction directory, ending in '/', whatever its length; the directory as
// given (with a '/') when the current directory cannot be had. Null only when memory is short.
std::unique_ptr<char[]> extractionDirectoryPath(const char* extractDirectory);
// The program text as it is started, "%0" replaced by directory, followed by the words after "--" each
// quoted for the shell: for a plain command the very text the shell is given (the directory quoted for
// it), for "${verb,parameters}file" the request with the directory in place. This is what the question
// shows.
std::unique_ptr<char[]> programCommand(const char* program, const char* directory);
// Starts program in directory with "%0" standing for it and the words after "--" as further arguments,
// and waits for it; a program that cannot be started, or ends with a status other than 0 or by a signal,
// is reported with a line and sets the run's exit status.
void runProgram(const char* program, const char* directory);
