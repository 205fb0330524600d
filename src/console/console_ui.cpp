#include "console/console_ui.h"

#include <cstdio>
#include <cstring>

#include "console/console_output.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "format/shown_text.h"
#include "platform/terminal.h"

namespace {

ConsoleUi* instance = nullptr;

constexpr char FILE_QUESTION[] = "%s already exists.\n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ";
constexpr char DIRECTORY_QUESTION[] = "%s already exists. \n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<Esc>)? ";

int readKeyOf(ConsoleUi& ui, const char* accepted) {
    for (;;) {
        int key = ui.readKey();
        if (key == KEY_ESC || (key > 0 && key < 256 && std::strchr(accepted, key))) return key;
    }
}

// Terminals send DEL or Ctrl-H for Backspace; the character before the cursor is blanked out.
void eraseLastCharacter() {
    backspace(1);
    putChar(' ');
    backspace(1);
}

}  // namespace

ConsoleUi* consoleUi() { return instance; }
void setConsoleUi(ConsoleUi* ui) { instance = ui; }

int ConsoleUi::readKey() {
    settleHeldOutput();
    flushPending();
    terminalFlushInput();
    return readFollowingKey();
}

int ConsoleUi::readKeyIfAny() {
    settleHeldOutput();
    flushPending();
    terminalFlushInput();
    return nextKey();
}

int ConsoleUi::readFollowingKey() {
    settleHeldOutput();
    flushPending();
    int key = nextKey();
    if (key == KEY_NONE) fatalError(E_DEVICE_NOT_READY, "keyboard", false);
    return key;
}

int ConsoleUi::nextKey() {
    for (;;) {
        int key = terminalReadKey();
        if (key == 3) fatalError(E_BREAK, "", false);
        if (key == 0 || key == KEY_SKIPPED) continue;
        return key;
    }
}

int ConsoleUi::askOverwriteQuestion(const char* format, unsigned warningCode, const char* keys, const char* name) {
    // The name comes from the archive; the question's own line break must stay one.
    char shownName[SHOWN_NAME_SIZE];
    shownText(shownName, sizeof shownName, name, std::strlen(name), TextLayout::OneLine);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(promptBuffer_, sizeof promptBuffer_, format, shownName);
#pragma GCC diagnostic pop
    questionWarning(warningCode, promptBuffer_);
    int key = readKeyOf(*this, keys);
    terminalFlushInput();
    // The answer is echoed on standard output, which SILENT keeps quiet: the question's line ends here.
    if (outputSilenced()) errorText("\r\n");
    return key;
}

int ConsoleUi::askOverwrite(const char* name) {
    return askOverwriteQuestion(FILE_QUESTION, W_FILE_EXISTS, "YyNnAaVvRr", name);
}

int ConsoleUi::askOverwriteDirectory(const char* name) {
    return askOverwriteQuestion(DIRECTORY_QUESTION, W_DIRECTORY_EXISTS, "YyNnAaVv", name);
}

size_t ConsoleUi::inputLine(const char* prompt, char* buffer, size_t size) {
    if (size == 0) return 0;
    putText(prompt);
    settleHeldOutput();
    // What was typed before the question is dropped before the question shows: a line typed once it is
    // seen is the answer.
    terminalFlushInput();
    flushPending();
    size_t n = 0;
    int result = terminalReadLine(buffer, size, &n);
    if (result == LINE_BREAK) fatalError(E_BREAK, "", false);
    // Callers ask again after an empty line; at the end of the input they would ask for ever.
    if (result != LINE_READ) fatalError(E_DEVICE_NOT_READY, "keyboard", false);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n')) buffer[--n] = '\0';
    return n;
}

int ConsoleUi::askLastDisk() {
    endLine();
    putScrambled(TEXT_LAST_DISK_REQUEST);
    int key = readKey();
    endLine();
    terminalFlushInput();
    return key;
}

int ConsoleUi::askDisk(unsigned diskNumber) {
    endLine();
    printScrambled(TEXT_DISK_REQUEST, diskNumber);
    int key = readKey();
    endLine();
    terminalFlushInput();
    return key;
}

void ConsoleUi::askPassword(char* buffer, size_t size) {
    putScrambled(TEXT_PASSWORD_PROMPT);
    readMasked(buffer, size);
    endLine();
    endLine();
}

void ConsoleUi::readMasked(char* buffer, size_t size) {
    if (size == 0) return;
    settleHeldOutput();
    size_t stored = 0;
    // Keys typed before the question are discarded; keys typed after it, a pasted password among them,
    // all count.
    terminalHoldKeys(true);
    for (bool first = true;; first = false) {
        int key = first ? readKey() : readFollowingKey();
        if (key == KEY_ESC) fatalError(E_ABORTED_QUIETLY, "", false);
        if (stored == size - 1) break;  // the key after a full buffer ends the input unstored
        // A line ends at its Enter (CR), or at its LF: the form a password piped in or typed as Ctrl-J has.
        if (key == KEY_ENTER || key == '\n' || key == 0) break;
        if (key == KEY_BACKSPACE || key == 0x7F) {
            if (stored == 0) continue;
            eraseLastCharacter();
            --stored;
            continue;
        }
        putChar('*');
        buffer[stored++] = static_cast<char>(key);
    }
    buffer[stored] = '\0';
    terminalHoldKeys(false);
    terminalFlushInput();
}

int ConsoleUi::inputEchoed(char* buffer, size_t size) {
    if (size == 0) return 0;
    size_t stored = 0;
    int key;
    for (;;) {
        key = readKey();
        if (key == KEY_ENTER || key == '\n' || key == 0 || key == KEY_ESC) break;
        if (stored == size - 1) break;
        if (key == KEY_BACKSPACE || key == 0x7F) {
            if (stored == 0) continue;
            eraseLastCharacter();
            --stored;
            continue;
        }
        putChar(static_cast<char>(key));
        buffer[stored++] = static_cast<char>(key);
    }
    buffer[stored] = '\0';
    terminalFlushInput();
    return static_cast<signed char>(key);
}

bool ConsoleUi::askYesNo(const char* question) {
    for (;;) {
        putText(question);
        putText(" (<Y>es/<N>o)? ");
        int key = readKey();
        putCharLine(static_cast<char>(key));
        terminalFlushInput();
        if (key == 'y' || key == 'Y') return true;
        if (key == 'n' || key == 'N') return false;
    }
}
