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
void printScrambled(const StoredText& format, ...);
