#pragma once
// Option words the builder stored in the configuration block: read from the program's own file before
// the command line, and walked as if they stood first on it.
#include <cstddef>

#include "config/config_format.h"

// The words as stored, empty when the program file holds none (or cannot be read: the archive's own
// opening reports that later).
void readStoredOptions(char* out, size_t size);

// Splits text in place into words at blanks and tabs; a word in double quotes may hold blanks (the quotes
// are dropped). Answers the number of words put in words, at most capacity.
size_t splitStoredWords(char* text, char** words, size_t capacity);

// The most words CONFIG_DEFAULT_OPTIONS_LIMIT bytes can hold.
constexpr size_t MAX_STORED_WORDS = CONFIG_DEFAULT_OPTIONS_LIMIT / 2 + 1;
