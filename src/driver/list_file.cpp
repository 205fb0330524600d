/*
 * Reads list files line by line and passes each line to applyOption, the exclude list or takeWord.
 * The files being read form a chain of ListFileScope entries on the stack, each pointing to the
 * one outside it. A full path already in the chain, or a depth of MAX_LIST_NESTING, ends the run
 * with the list-file error before the file is read.
 */
#include "driver/list_file.h"

#include <cstring>

#include "archive/archive_context.h"
#include "console/messages.h"
#include "driver/option_parser.h"
#include "platform/file_system.h"

namespace {

// The list files being read, innermost first, so that one naming itself is caught.
struct OpenListFile {
    char fullPath[MAX_PATH_SIZE];
    const OpenListFile* outer;
};
const OpenListFile* innermost = nullptr;
unsigned nesting = 0;

bool alreadyOpen(const char* fullPath) {
    for (const OpenListFile* file = innermost; file; file = file->outer)
        if (std::strcmp(file->fullPath, fullPath) == 0) return true;
    return false;
}

bool isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keeps the chain right however readListFile is left (an error ends the process from inside it).
class ListFileScope {
public:
    explicit ListFileScope(const char* fullPath) {
        copyText(entry_.fullPath, sizeof entry_.fullPath, fullPath);
        entry_.outer = innermost;
        innermost = &entry_;
        ++nesting;
    }
    ~ListFileScope() {
        innermost = entry_.outer;
        --nesting;
    }
    ListFileScope(const ListFileScope&) = delete;
    ListFileScope& operator=(const ListFileScope&) = delete;

private:
    OpenListFile entry_{};
};

}  // namespace

ListFileReader::ListFileReader(const char* name) {
    handle_ = platformOpen(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

ListFileReader::~ListFileReader() {
    if (handle_ != INVALID_HANDLE_VALUE) platformClose(handle_);
}

// A byte held back after a CR is answered first. Otherwise the block is refilled once it is used
// up. After a failed or empty read, atEnd_ keeps every later call at -1 without reading again.
int ListFileReader::nextByte() {
    if (pending_ >= 0) {
        int byte = pending_;
        pending_ = -1;
        return byte;
    }
    if (position_ == filled_) {
        if (atEnd_) return -1;
        uint32_t count = 0;
        if (platformRead(handle_, block_, sizeof block_, &count) != 0 || count == 0) {
            atEnd_ = true;
            return -1;
        }
        position_ = 0;
        filled_ = count;
    }
    return block_[position_++];
}

size_t ListFileReader::readLine(char* line) {
    size_t kept = 0;
    for (;;) {
        int byte = nextByte();
        if (byte < 0 || byte == '\n') break;
        // A CR not followed by LF is kept as a character, and the byte after it waits in pending_
        // for the next call. For example, "a\rb" reads as three characters.
        if (byte == '\r') {
            int after = nextByte();
            if (after == '\n') break;
            pending_ = after;
        }
        // Characters past LIST_LINE_LIMIT are read and dropped, so an overlong line is cut short
        // rather than split in two.
        if (kept < LIST_LINE_LIMIT) line[kept++] = static_cast<char>(byte);
    }
    line[kept] = '\0';
    return kept;
}

void readListFile(const char* name, bool excludeMode) {
    char fullPath[MAX_PATH_SIZE];
    fullPathName(fullPath, name);
    if (alreadyOpen(fullPath) || nesting >= MAX_LIST_NESTING) fatalError(E_CANNOT_OPEN_LIST_FILE, name);
    ListFileReader reader(name);
    if (!reader.isOpen()) fatalError(E_CANNOT_OPEN_LIST_FILE, name);
    ListFileScope scope(fullPath);

    char line[LIST_LINE_LIMIT + 1];
    // The loop stops at the first empty line as well as at the end of the file. A line holding
    // only blanks is not empty, so reading goes on past it.
    while (reader.readLine(line) != 0) {
        const char* text = line;
        while (isLineBlank(*text)) ++text;
        if (isOptionLead(*text)) {
            int error = applyOption(text + 1);
            if (error != 0) fatalError(static_cast<unsigned>(error), text + 1);
        } else if (excludeMode) {
            archiveContext()->nameList.addExclude(text);
        } else {
            takeWord(text);
        }
    }
}
