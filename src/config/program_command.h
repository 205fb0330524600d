#pragma once
// The program text of the configuration block made into what is started: "%0" stands for the extraction
// directory; "${verb,parameters}file" asks for a file to be opened or started, anything else is a command.
#include <cstddef>
#include <memory>

// A copy of text with every occurrence of pattern replaced; the search goes on after each replacement, so
// a replacement is never searched again. Null when the memory cannot be had.
std::unique_ptr<char[]> replaceAll(const char* text, const char* replacement, const char* pattern);

// text as one shell word, whatever it holds: in single quotes, each inner ' written as '\''.
std::unique_ptr<char[]> shellQuoted(const char* text);

// "${verb,parameters}file", split in place: the text is cut at the '}' and the ','. Without a '}' the whole
// text is the file, with neither verb nor parameters. An empty verb or empty parameters count as none.
struct ShellRequest {
    char* verb = nullptr;
    char* parameters = nullptr;
    char* file = nullptr;
};
bool isShellRequest(const char* text);
ShellRequest splitShellRequest(char* text);

// Cuts text in place into its words, separated by blanks and tabs, and answers how many there are; words
// holds room for strlen(text) / 2 + 1 of them, the most there can be.
size_t splitWords(char* text, const char** words);
