#pragma once
// What an extraction ends with: the completion line in the error log, the offer to run the program that
// the configuration block names, and the closing empty line.
#include <cstddef>

class SfxConfig;

void finishExtraction(const SfxConfig& config, const char* extractDirectory);
// Asks "Do you want to run the following program: ...? (Y/N)"; only Y and N answer. Without a keyboard
// the answer is N.
bool askRunProgram(const char* program);
// Starts the configured program, if any, and waits for it; nothing that happens to it is reported.
void runConfiguredProgram(const SfxConfig& config, const char* extractDirectory);
// The absolute form of the extraction directory, ending in '/'; out holds at least MAX_PATH_SIZE + 2 bytes.
char* extractionDirectoryPath(const char* extractDirectory, char* out, size_t size);
