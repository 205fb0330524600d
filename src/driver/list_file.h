#pragma once
// List files: text files of arguments, one a line, ended by the first empty line.
#include <cstddef>
#include <cstdint>

#include "platform/platform_file.h"

constexpr size_t LIST_LINE_LIMIT = 250;  // characters of a line that are kept
constexpr size_t LIST_BLOCK_SIZE = 1024;
constexpr unsigned MAX_LIST_NESTING = 32;  // list files naming list files, deeper than any real use

// The read state of one open list file; nested list files each have their own.
class ListFileReader {
public:
    explicit ListFileReader(const char* name);
    ~ListFileReader();
    ListFileReader(const ListFileReader&) = delete;
    ListFileReader& operator=(const ListFileReader&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Reads the next line into line (LIST_LINE_LIMIT + 1 bytes) without its LF and answers the number of
    // characters kept; 0 for an empty line or the end of the file. A CR LF pair reads as LF.
    size_t readLine(char* line);

private:
    int nextByte();  // -1 at the end of the file
    PlatformHandle handle_ = INVALID_HANDLE_VALUE;
    uint8_t block_[LIST_BLOCK_SIZE] = {};
    uint32_t position_ = 0;
    uint32_t filled_ = 0;
    bool atEnd_ = false;
    int pending_ = -1;  // a byte read ahead after a CR
};

// Processes one list file: options, then patterns (exclude patterns in exclude mode, include patterns
// otherwise). A file that cannot be opened, or that names itself through list files, is E18.
void readListFile(const char* name, bool excludeMode);
