#include "console/console_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "console/console_ui.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "console/stored_texts.h"
#include "platform/platform_file.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "settings/run_settings.h"

namespace {

constexpr char MORE_PROMPT[] = "More - Space for next screen, Enter for next line, Esc to abort";
static_assert(sizeof MORE_PROMPT - 1 == 63);

// The output of a hold: records of a stream byte and a length, each followed by its bytes.
struct HeldOutput {
    static constexpr size_t RECORD_HEADER = 1 + sizeof(uint32_t);
    static constexpr uint8_t TO_OUTPUT = 1;
    static constexpr uint8_t TO_ERROR = 2;
    std::unique_ptr<uint8_t[]> bytes;
    size_t used = 0;
    void (*settle)() = nullptr;
    // The line being built and the page when the hold began, for a drop to go back to.
    char line[OUTPUT_LINE_SIZE] = {};
    size_t writePos = 0;
    size_t flushedPos = 0;
    int32_t linesOnPage = 0;
};

struct ConsoleOutputState {
    PlatformHandle stdoutHandle = STD_OUTPUT;
    char line[OUTPUT_LINE_SIZE] = {};
    size_t writePos = 0;
    size_t flushedPos = 0;
    int32_t pageLength = 23;
    int32_t linesOnPage = -1;
    bool pagingEnabled = false;
    bool silenceLifted = false;
    std::unique_ptr<char[]> block;  // null: every write goes straight out
    size_t blockUsed = 0;
    std::unique_ptr<HeldOutput> held;
};

ConsoleOutputState output;

// Every byte the program shows passes here: written, or kept by a hold.
void emit(uint8_t stream, const void* data, size_t length) {
    if (output.held) {
        HeldOutput& held = *output.held;
        if (length + HeldOutput::RECORD_HEADER <= HOLD_LIMIT - held.used) {
            const uint32_t count = static_cast<uint32_t>(length);
            held.bytes[held.used] = stream;
            std::memcpy(held.bytes.get() + held.used + 1, &count, sizeof count);
            std::memcpy(held.bytes.get() + held.used + HeldOutput::RECORD_HEADER, data, length);
            held.used += HeldOutput::RECORD_HEADER + length;
            return;
        }
        // Full: the verdict comes first, then the output flows (or the run ends here).
        settleHeldOutput();
    }
    const PlatformHandle handle = stream == HeldOutput::TO_ERROR ? platformStdHandle(STD_ERROR) : output.stdoutHandle;
    uint32_t written;
    platformWrite(handle, data, static_cast<uint32_t>(length), &written);
}

void writeStandardError(const char* text, size_t length) { emit(HeldOutput::TO_ERROR, text, length); }

void writeRepeated(char c, size_t count) {
    char block[80];
    std::memset(block, c, sizeof block);
    while (count > 0) {
        size_t n = count < sizeof block ? count : sizeof block;
        rawWrite(block, n);
        count -= n;
    }
}

// Copies bytes without LF into the line, ending it whenever it fills up.
void appendToLine(const char* text, size_t length) {
    while (length > 0) {
        size_t room = OUTPUT_LINE_SIZE - output.writePos;
        size_t n = length < room ? length : room;
        std::memcpy(output.line + output.writePos, text, n);
        output.writePos += n;
        text += n;
        length -= n;
        if (output.writePos == OUTPUT_LINE_SIZE) endLine();
    }
}

void morePrompt() {
    rawWrite(MORE_PROMPT, sizeof MORE_PROMPT - 1);
    int key;
    do {
        key = consoleUi()->readKey();
    } while (key != KEY_SPACE && key != KEY_ENTER && key != KEY_ESC);
    rawWrite("\r", 1);
    writeRepeated(' ', 65);
    rawWrite("\r", 1);
    if (key == KEY_ESC) fatalError(E_ABORTED_QUIETLY, "", false);
    output.linesOnPage = key == KEY_ENTER ? output.pageLength - 1 : 0;
}

}  // namespace

void initConsoleOutput() {
    writeGatheredOutput();
    output = ConsoleOutputState{};
    // A Ctrl-C found by a file read or write ends the run with its message.
    platformSetBreakAction([] { fatalError(E_BREAK, "", false); });
    output.stdoutHandle = platformStdHandle(STD_OUTPUT);
    platformSetExitGate(settleHeldOutput);
    int columns = 0, rows = 0;
    queryConsoleSize(output.stdoutHandle, &columns, &rows);
    output.pageLength = rows;
    output.linesOnPage = -1;
    // Without memory for the block the output goes line by line, as to a terminal.
    if (!writesAsItComes(output.stdoutHandle)) output.block.reset(new (std::nothrow) char[OUTPUT_BLOCK_SIZE]);
    // Every exit writes what was gathered; an end by a signal does it in its clean-up.
    static bool drainsAtExit = false;
    if (output.block && !drainsAtExit) drainsAtExit = platformAtExit(writeGatheredOutput) == 0;
}

void writeText(const char* text, size_t length) {
    while (length > 0) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', length));
        if (!lf) break;
        size_t before = static_cast<size_t>(lf - text);
        appendToLine(text, before);
        endLine();
        text += before + 1;
        length -= before + 1;
        // LF CR counts as one line end.
        if (length > 0 && *text == '\r') {
            ++text;
            --length;
        }
    }
    appendToLine(text, length);
}

void putText(const char* text) { writeText(text, std::strlen(text)); }

void putLine(const char* text) {
    putText(text);
    endLine();
}

void putChar(char c) { writeText(&c, 1); }

void putCharLine(char c) {
    putChar(c);
    endLine();
}

void printText(const char* format, ...) {
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    putText(buffer);
}

void endLine() {
    size_t n = output.writePos - output.flushedPos;
    // The rest of the line and its end go out in one write: one system call per status line.
    char text[OUTPUT_LINE_SIZE + 2];
    std::memcpy(text, output.line + output.flushedPos, n);
    // A full line that no flush had partly written wraps on the console by itself.
    if (n < OUTPUT_LINE_SIZE) {
        text[n++] = '\r';
        text[n++] = '\n';
    }
    rawWrite(text, n);
    output.writePos = output.flushedPos = 0;
    if (!output.pagingEnabled) return;
    ++output.linesOnPage;
    if (output.linesOnPage < output.pageLength) return;
    morePrompt();
}

void passPending() {
    rawWrite(output.line + output.flushedPos, output.writePos - output.flushedPos);
    output.flushedPos = output.writePos;
}

void flushPending() {
    passPending();
    writeGatheredOutput();
}

void writeGatheredOutput() {
    if (output.blockUsed == 0) return;
    // The count is cleared only after the write: a break acted on inside it ends the run through this
    // function again, whose write of the whole block is then the one that counts.
    emit(HeldOutput::TO_OUTPUT, output.block.get(), output.blockUsed);
    output.blockUsed = 0;
}

void writeSpaces(unsigned count) {
    static constexpr char SPACES[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (count > 0) {
        unsigned n = count < sizeof SPACES ? count : sizeof SPACES;
        writeText(SPACES, n);
        count -= n;
    }
}

void backspace(unsigned count) {
    if (count > OUTPUT_LINE_SIZE) return;
    flushPending();
    writeRepeated('\b', count);
    output.writePos = output.writePos > count ? output.writePos - count : 0;
    output.flushedPos = output.writePos;
}

void rawWrite(const void* data, size_t length) {
    if (outputSilenced() || length == 0) return;
    if (output.block) {
        if (length > OUTPUT_BLOCK_SIZE - output.blockUsed) writeGatheredOutput();
        if (length < OUTPUT_BLOCK_SIZE) {
            std::memcpy(output.block.get() + output.blockUsed, data, length);
            output.blockUsed += length;
            return;
        }
    }
    emit(HeldOutput::TO_OUTPUT, data, length);
}

bool holdOutput(void (*settle)()) {
    if (output.held) return false;
    std::unique_ptr<HeldOutput> held(new (std::nothrow) HeldOutput);
    if (!held) return false;
    held->bytes.reset(new (std::nothrow) uint8_t[HOLD_LIMIT]);
    if (!held->bytes) return false;
    // What was gathered before belongs to no hold: a drop must not take it along.
    writeGatheredOutput();
    held->settle = settle;
    std::memcpy(held->line, output.line, sizeof held->line);
    held->writePos = output.writePos;
    held->flushedPos = output.flushedPos;
    held->linesOnPage = output.linesOnPage;
    output.held = std::move(held);
    return true;
}

void settleHeldOutput() {
    if (!output.held) return;
    void (*settle)() = output.held->settle;
    output.held->settle = nullptr;  // a write of its own settles nothing again
    if (settle) settle();
    releaseHeldOutput();
}

void releaseHeldOutput() {
    // Taken out first: a break acted on inside a write below finds no hold.
    const std::unique_ptr<HeldOutput> held = std::move(output.held);
    if (!held) return;
    for (size_t at = 0; at < held->used;) {
        uint32_t count;
        std::memcpy(&count, held->bytes.get() + at + 1, sizeof count);
        emit(held->bytes[at], held->bytes.get() + at + HeldOutput::RECORD_HEADER, count);
        at += HeldOutput::RECORD_HEADER + count;
    }
}

void dropHeldOutput() {
    const std::unique_ptr<HeldOutput> held = std::move(output.held);
    if (!held) return;
    std::memcpy(output.line, held->line, sizeof output.line);
    output.writePos = held->writePos;
    output.flushedPos = held->flushedPos;
    output.linesOnPage = held->linesOnPage;
    output.blockUsed = 0;
}

void setPaging(bool enabled) {
    output.pagingEnabled = enabled;
    if (enabled && runSettings().requestedPageLength != 0) output.pageLength = runSettings().requestedPageLength;
}

bool outputSilenced() { return runSettings().outputSuppressed && !output.silenceLifted; }

bool liftSilence(bool lifted) {
    bool before = output.silenceLifted;
    output.silenceLifted = lifted;
    return before;
}

void errorText(const char* text) {
    flushPending();
    writeStandardError(text, std::strlen(text));
}

void errorLine(const char* text) {
    flushPending();
    writeStandardError(text, std::strlen(text));
    writeStandardError("\r\n", 2);
}

void errorPrint(const char* format, ...) {
    flushPending();
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    writeStandardError(buffer, length);
}

void showComment(const char* text, size_t length) {
    while (length > 0) {
        const char* pause = static_cast<const char*>(std::memchr(text, 0x13, length));
        if (!pause) break;
        size_t before = static_cast<size_t>(pause - text);
        writeOutsideText(text, before, TextLayout::Lines);
        flushPending();
        endLine();
        putScrambled(TEXT_COMMENT_PAUSE);
        int key;
        do {
            key = consoleUi()->readKey();
        } while (key != KEY_SPACE && key != KEY_ENTER && key != KEY_ESC);
        // Erase the prompt and stand at the start of its console line.
        output.writePos = output.flushedPos = 0;
        putChar('\r');
        writeSpaces(50);
        putChar('\r');
        flushPending();
        output.writePos = output.flushedPos = 0;
        if (key == KEY_ESC) fatalError(E_ABORTED_QUIETLY, "", false);
        text += before + 1;
        length -= before + 1;
    }
    if (length > 0) writeOutsideText(text, length, TextLayout::Lines);
}

void writeOutsideText(const char* text, size_t length, TextLayout layout) {
    showOutsideText(
        text, length, layout, [](const char* piece, size_t pieceLength, bool, void*) { writeText(piece, pieceLength); },
        nullptr);
}

void putOutsideText(const char* text) { writeOutsideText(text, std::strlen(text)); }

void putOutsideLine(const char* text) {
    putOutsideText(text);
    endLine();
}

void errorOutsideText(const char* text) {
    flushPending();
    showOutsideText(
        text, std::strlen(text), TextLayout::OneLine,
        [](const char* piece, size_t pieceLength, bool, void*) { writeStandardError(piece, pieceLength); }, nullptr);
}

int32_t pageLength() { return output.pageLength; }
int32_t linesOnPage() { return output.linesOnPage; }
