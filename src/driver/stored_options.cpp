/*
 * Finds the running program's own file and reads its configuration block into a ProgramConfig. It
 * also splits stored option text into words in place at blanks and tabs. Double quotes keep blanks
 * inside a word.
 */
#include "driver/stored_options.h"

#include <memory>
#include <new>

#include "platform/process.h"
#include "platform/stream.h"

void readProgramConfig(ProgramConfig& own) {
    own.config.reset();
    own.path[0] = '\0';
    // A failure leaves path empty and config null, which storedOptions answers as an empty string.
    if (platformModuleFileName(own.path, sizeof own.path - 1) != 0) {
        own.path[0] = '\0';
        return;
    }
    FileStream stream(own.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!stream.isOpen()) return;
    own.config.reset(new (std::nothrow) SfxConfig);
    if (own.config) own.config->readConfiguration(&stream);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t splitStoredWords(char* text, char** words, size_t capacity) {
    size_t count = 0;
    char* p = text;
    while (count < capacity) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') break;
        char* word = p;
        char* out = p;
        bool quoted = false;
        // Writing through out, which never passes p, compacts the word in place as its quotes are
        // dropped: a"b c"d becomes the single word ab cd.
        for (; *p != '\0' && (quoted || !isBlank(*p)); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                *out++ = *p;
        }
        const bool more = *p != '\0';
        if (more) ++p;
        *out = '\0';
        words[count++] = word;
        if (!more) break;
    }
    return count;
}
