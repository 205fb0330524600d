/*
 * Descrambles a copy of a stored text into a stack buffer and writes it through writeText, so the
 * stored bytes stay scrambled. A text shorter than four bytes, or longer than the buffer used,
 * prints nothing.
 */
#include "console/scrambled_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console_output.h"

// Each pass takes its first byte as the seed of a key that grows by its step, and drops that byte.
// A six-byte block gives five, then four, then three text bytes. Lengths below four, or above the
// work buffer, leave buffer unchanged.
void descrambleText(uint8_t* buffer, size_t length) {
    if (length < 4 || length > SCRAMBLE_BUFFER_SIZE) return;
    uint8_t work[SCRAMBLE_BUFFER_SIZE];
    uint8_t key = buffer[0];
    for (size_t i = 0; i + 1 < length; ++i) {
        work[i] = static_cast<uint8_t>(buffer[i + 1] ^ key);
        key = static_cast<uint8_t>(key + SCRAMBLE_XOR_STEP);
    }
    key = work[0];
    for (size_t i = 0; i + 2 < length; ++i) {
        buffer[i] = static_cast<uint8_t>(work[i + 1] - key);
        key = static_cast<uint8_t>(key + SCRAMBLE_SUBTRACT_STEP);
    }
    key = buffer[0];
    for (size_t i = 0; i + 3 < length; ++i) {
        work[i] = rotateLeft(buffer[i + 1], key & 7);
        key = static_cast<uint8_t>(key + SCRAMBLE_ROTATE_STEP);
    }
    std::memcpy(buffer, work, length - 3);
}

namespace {

// Copies and descrambles a stored text into buffer; false when it does not fit.
bool descrambleInto(const StoredText& text, uint8_t* buffer, size_t size) {
    if (text.length < 4 || text.length > size) return false;
    std::memcpy(buffer, text.bytes, text.length);
    descrambleText(buffer, text.length);
    // The terminator sits just after the length - 3 text bytes, which always lie inside the buffer
    // because text.length is at most size.
    buffer[text.length - 3] = 0;  // the text ends within its bytes; this guards a faulty stored block
    return true;
}

}  // namespace

void putScrambled(const StoredText& text) {
    uint8_t buffer[SCRAMBLE_BUFFER_SIZE];
    if (!descrambleInto(text, buffer, sizeof buffer)) return;
    const char* plain = reinterpret_cast<const char*>(buffer);
    writeText(plain, std::strlen(plain));
}

void putScrambledLine(const StoredText& text) {
    putScrambled(text);
    endLine();
}

void printScrambledFormat(const StoredText* format, ...) {
    uint8_t buffer[SCRAMBLE_FORMAT_BUFFER_SIZE];
    // The format buffer is smaller than the plain one, so a stored format over
    // SCRAMBLE_FORMAT_BUFFER_SIZE bytes prints nothing. vsnprintf also cuts the filled-in text at
    // that size.
    if (!descrambleInto(*format, buffer, sizeof buffer)) return;
    char formatted[SCRAMBLE_FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(formatted, sizeof formatted, reinterpret_cast<const char*>(buffer), args);
#pragma GCC diagnostic pop
    va_end(args);
    writeText(formatted, std::strlen(formatted));
}
