#pragma once
// Texts kept scrambled in the program and descrambled just before they are printed.
#include <cstddef>
#include <cstdint>

#include "console/stored_texts.h"

constexpr size_t SCRAMBLE_BUFFER_SIZE = 1536;
constexpr size_t SCRAMBLE_FORMAT_BUFFER_SIZE = 512;

// Turns the length stored bytes in buffer into the text (length - 3 bytes), in place.
void descrambleText(uint8_t* buffer, size_t length);
void putScrambled(const StoredText& text);
void putScrambledLine(const StoredText& text);
// The stored format filled in with the arguments, as printf does.
void printScrambledFormat(const StoredText* format, ...);
// va_start may not name a reference parameter, so the format travels as a pointer.
template <typename... Args>
void printScrambled(const StoredText& format, Args... args) {
    printScrambledFormat(&format, args...);
}
