#pragma once
// Keys from the controlling terminal (raw, no echo, signals off for the read), or from standard input when
// the program has no terminal; lines from the same place; console geometry.
#include <cstddef>

constexpr int KEY_NONE = -1;       // no key can be read at all (no terminal, standard input at its end)
constexpr int KEY_SKIPPED = 0xE0;  // a special key (an escape sequence) that questions ignore

// One key: its byte, KEY_SKIPPED for a special key, KEY_NONE when no key can be read. Ctrl-C and
// Ctrl-backslash arrive as 3.
int terminalReadKey();

constexpr int LINE_READ = 0;
constexpr int LINE_NONE = KEY_NONE;
constexpr int LINE_BREAK = 3;

// One line from the same keyboard as the keys: the terminal in line mode (edited and echoed there), or
// standard input without one. At most size - 1 bytes are stored, NUL-terminated, without the LF; the
// rest of a longer line is dropped up to its LF, and nothing after the LF is taken. A last line without
// an LF counts. Answers LINE_READ with the stored length (0 for an empty line), LINE_NONE when no line
// can be read (end of input, read error), LINE_BREAK when Ctrl-C or Ctrl-\ came first.
int terminalReadLine(char* buffer, size_t size, size_t* length);
// Discards keys typed ahead (nothing happens without a terminal).
void terminalFlushInput();
// While held, the terminal stays in key mode between reads, so that nothing typed during an input
// that is read key by key is echoed; releasing puts it back.
void terminalHoldKeys(bool hold);
// Puts the terminal back as it was found; safe to call on any exit path.
void terminalRestore();
// Whether what the program writes to fd goes out as it comes rather than in blocks: fd is a terminal, where
// someone watches it, or TAVRO_UNBUFFERED is set (a log followed while it grows).
bool writesAsItComes(int fd);
// 0 with columns and rows (window rows less 2, at least 5) when fd is a terminal; 1 with 80 x 23 otherwise.
int queryConsoleSize(int fd, int* columns, int* rows);
