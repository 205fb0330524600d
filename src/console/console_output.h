#pragma once
// The standard-output line (80 bytes, paged with the More prompt, silenced by SILENT) and the
// standard-error writers, which always write the pending output first. To a terminal every line goes out
// as it ends; to a file or a pipe lines gather in a block of OUTPUT_BLOCK_SIZE bytes, written when full,
// before anything goes to standard error, before every question and program started, and at the end, so
// that a log of both streams reads as it would line by line.
#include <cstddef>
#include <cstdint>

#include "format/shown_text.h"

constexpr size_t OUTPUT_LINE_SIZE = 80;
constexpr size_t FORMAT_BUFFER_SIZE = 512;
constexpr size_t OUTPUT_BLOCK_SIZE = 65536;

void initConsoleOutput();
void writeText(const char* text, size_t length);
void putText(const char* text);
void putLine(const char* text);
void putChar(char c);
void putCharLine(char c);
void printText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void endLine();
// The line so far and every gathered line go out now.
void flushPending();
// The line so far joins the output (a status line shown before its entry is decoded): on a terminal it
// shows now, elsewhere it waits in the block.
void passPending();
// Writes the gathered lines, not the line being built: what a line-by-line run would have written by now.
// For the end of the run by any path.
void writeGatheredOutput();
void writeSpaces(unsigned count);
void backspace(unsigned count);
void rawWrite(const void* data, size_t length);
void setPaging(bool enabled);
// Whether standard output is quiet: SILENT was given and is not lifted for the time being.
bool outputSilenced();
// Lets standard output through despite SILENT (the help, the CONSOLE command's text), or no longer;
// returns whether it was let through before.
bool liftSilence(bool lifted);
void errorText(const char* text);
void errorLine(const char* text);
void errorPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows the archive comment, with a pause at every byte 0x13; its other controls are shown as outside text.
void showComment(const char* text, size_t length);

// Output held back while the run goes on before a verdict it cannot show anything without. During a hold
// every byte bound for standard output or standard error is kept, both streams in one record in the order
// they were written, up to HOLD_LIMIT bytes. Released, it goes out as it would have gone; dropped, it is
// never seen, and the line and the page stand as they stood when the hold began. The holder's settle
// releases or drops it (and may end the run): it is called when the hold is full, and before the run
// reads a key or a line, makes its log, or ends by any path (settleHeldOutput).
constexpr size_t HOLD_LIMIT = size_t{1} << 19;
// False, and nothing held, without the memory for it.
bool holdOutput(void (*settle)());
// Nothing when no hold is on.
void settleHeldOutput();
void releaseHeldOutput();
void dropHeldOutput();

// Text from outside the program (a name, a text of the archive or of the configuration block): every
// byte that could drive the terminal is shown visibly (format/shown_text.h). Nothing else is changed: the line
// wraps and counts for paging as with writeText.
void writeOutsideText(const char* text, size_t length, TextLayout layout = TextLayout::OneLine);
void putOutsideText(const char* text);
void putOutsideLine(const char* text);
// The same on standard error, after the pending output.
void errorOutsideText(const char* text);

// Read-only views of the state, for the archive header and for tests.
int32_t pageLength();
int32_t linesOnPage();
