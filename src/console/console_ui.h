#pragma once
// The one object through which the program asks the user anything.
#include <cstddef>

#include "format/shown_text.h"
#include "platform/file_system.h"

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_BACKSPACE = 8;

class ConsoleUi {
public:
    int readKey();
    int askOverwrite(const char* name);
    int askOverwriteDirectory(const char* name);
    size_t inputLine(const char* prompt, char* buffer, size_t size);
    int askLastDisk();
    int askDisk(unsigned diskNumber);
    void askPassword(char* buffer, size_t size);
    int inputEchoed(char* buffer, size_t size);
    bool askYesNo(const char* question);

    void readMasked(char* buffer, size_t size);
    // A key as readKey reads it, or KEY_NONE when no key can be read at all (no terminal, standard input
    // at its end), for the one question that has an answer then.
    int readKeyIfAny();
    // C at the pause after a warning: no warning of the rest of the run pauses.
    void declineWarningPauses() { warningPausesDeclined_ = true; }
    bool warningPausesDeclined() const { return warningPausesDeclined_; }

private:
    // A key without discarding what was typed ahead: the rest of an input already begun.
    int readFollowingKey();
    int nextKey();
    int askOverwriteQuestion(const char* format, unsigned warningCode, const char* keys, const char* name);

    // A name of up to 259 bytes, shown visibly, in a question of up to 71 bytes.
    static constexpr size_t SHOWN_NAME_SIZE = shownSize(MAX_PATH_SIZE - 1);
    char promptBuffer_[71 + SHOWN_NAME_SIZE] = {};
    bool warningPausesDeclined_ = false;
};

// The process-wide instance, created at start-up.
ConsoleUi* consoleUi();
void setConsoleUi(ConsoleUi* ui);
