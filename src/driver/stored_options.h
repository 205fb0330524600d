#pragma once
// Option words the builder stored in the configuration block: read from the program's own file before
// the command line, and walked as if they stood first on it.
#include <cstddef>
#include <memory>

#include "config/sfx_config.h"
#include "format/config_block.h"
#include "platform/file_system.h"

// The configuration block of the program's own file, read once: before the command line for the option
// words stored in it, and taken by the archive loop when the archive is that file.
struct ProgramConfig {
    char path[MAX_PATH_SIZE] = {};
    std::unique_ptr<SfxConfig> config;  // null when the file cannot be read (the archive's opening reports it)
};
void readProgramConfig(ProgramConfig& own);

// The words as stored, empty when there are none.
inline const char* storedOptions(const ProgramConfig& own) { return own.config ? own.config->defaultOptions() : ""; }

// Splits text in place into words at blanks and tabs; a word in double quotes may hold blanks (the quotes
// are dropped). Answers the number of words put in words, at most capacity.
size_t splitStoredWords(char* text, char** words, size_t capacity);

// The most words CONFIG_DEFAULT_OPTIONS_LIMIT bytes can hold.
constexpr size_t MAX_STORED_WORDS = CONFIG_DEFAULT_OPTIONS_LIMIT / 2 + 1;
