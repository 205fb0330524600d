/*
 * Turns the configuration's program text into what is started. replaceAll builds a new,
 * caller-owned copy with a pattern substituted, and shellQuoted wraps its result in single quotes.
 * splitShellRequest and splitWords write NUL bytes into the caller's writable text, and the
 * pointers they hand back point into that text.
 */
#include "config/program_command.h"

#include <cstring>
#include <new>

std::unique_ptr<char[]> replaceAll(const char* text, const char* replacement, const char* pattern) {
    const size_t patternLength = std::strlen(pattern);
    const size_t replacementLength = std::strlen(replacement);
    size_t occurrences = 0;
    // With an empty pattern nothing is counted or replaced: strstr would match at the same place
    // forever.
    if (patternLength > 0)
        for (const char* p = std::strstr(text, pattern); p; p = std::strstr(p + patternLength, pattern)) ++occurrences;
    // The pattern's bytes are counted in strlen(text) as well, so this is an upper bound: "cd %0"
    // with "/tmp/" gets 5 + 5 + 1 = 11 bytes for the 9 it needs.
    std::unique_ptr<char[]> result(new (std::nothrow) char[std::strlen(text) + occurrences * replacementLength + 1]);
    if (!result) return result;
    char* out = result.get();
    const char* rest = text;
    // The same search as the count, over the same text, so it meets exactly the occurrences that
    // were counted.
    for (const char* p = patternLength ? std::strstr(rest, pattern) : nullptr; p; p = std::strstr(rest, pattern)) {
        std::memcpy(out, rest, static_cast<size_t>(p - rest));
        out += p - rest;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        rest = p + patternLength;
    }
    std::strcpy(out, rest);
    return result;
}

std::unique_ptr<char[]> shellQuoted(const char* text) {
    // For example, it's becomes 'it'\''s': the quote closes, an escaped quote follows, and the
    // quote reopens.
    std::unique_ptr<char[]> inner = replaceAll(text, "'\\''", "'");
    if (!inner) return inner;
    const size_t length = std::strlen(inner.get());
    std::unique_ptr<char[]> result(new (std::nothrow) char[length + 3]);
    if (!result) return result;
    result[0] = '\'';
    std::memcpy(result.get() + 1, inner.get(), length);
    result[length + 1] = '\'';
    result[length + 2] = '\0';
    return result;
}

// It needs "${" and at least two more characters, so "${}" alone is taken as a command.
bool isShellRequest(const char* text) { return std::strlen(text) > 3 && text[0] == '$' && text[1] == '{'; }

ShellRequest splitShellRequest(char* text) {
    ShellRequest request;
    // The first '}' ends the verb part; any later '}' stays in the file name.
    char* close = std::strchr(text, '}');
    if (!close) {
        request.file = text;
        return request;
    }
    *close = '\0';
    request.file = close + 1;
    char* verb = text + 2;
    // Only the first comma splits: later commas stay within the parameters.
    if (char* comma = std::strchr(verb, ',')) {
        *comma = '\0';
        if (comma[1] != '\0') request.parameters = comma + 1;
    }
    if (*verb != '\0') request.verb = verb;
    return request;
}

size_t splitWords(char* text, const char** words) {
    size_t count = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0') return count;
        words[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
}
