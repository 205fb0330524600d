#pragma once
// What an extraction ends with: the completion line in the error log, the offer to run the program that
// the configuration block names, and the closing empty line.
#include <memory>

class SfxConfig;

void finishExtraction(const SfxConfig& config, const char* extractDirectory);
// Asks "Do you want to run the following program: ...? (Y/N)" about command, shown as outside text; only
// Y and N answer. Without a keyboard the answer is N.
bool askRunProgram(const char* command);
// The absolute form of the extraction directory, ending in '/', whatever its length; the directory as
// given (with a '/') when the current directory cannot be had. Null only when memory is short.
std::unique_ptr<char[]> extractionDirectoryPath(const char* extractDirectory);
// The program text as it is started, "%0" replaced by directory: for a plain command the very text the
// shell is given (the directory quoted for it), for "${verb,parameters}file" the request with the
// directory in place. This is what the question shows.
std::unique_ptr<char[]> programCommand(const char* program, const char* directory);
// Starts program with "%0" standing for directory and waits for it; nothing that happens to it is reported.
void runProgram(const char* program, const char* directory);
