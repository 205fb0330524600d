// The keyboard questions: single keys, special keys, keys typed ahead, no keyboard at all, the password
// and the overwrite questions, with the keys typed on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_child.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "support/pty_session.h"

namespace {

// Copies the stored bytes, descrambles the copy, and reads it as a C string, so the text ends at
// the first zero byte.
std::string plainText(const StoredText& text) {
    std::vector<uint8_t> bytes(text.bytes, text.bytes + text.length);
    descrambleText(bytes.data(), bytes.size());
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Asks for keys until Esc, writing each code.
void echoKeysUntilEsc() {
    // Runs in the child. It exits with 3 on Esc, so a test can tell an Esc from the end of input,
    // which ends the run with 24.
    startConsole();
    for (;;) {
        putText("Key? ");
        int key = consoleUi()->readKey();
        printText("%d", key);
        endLine();
        if (key == KEY_ESC) platformExit(3);
    }
}

// Trace: arrow up, F5, F1 and a zero byte each print nothing and bring no new "Key? ", so those
// steps wait for no text. q prints 113, Enter 13, and a lone Esc 27 before the exit.
TEST(ConsoleUiReadKey, SkipsSpecialKeysAndReturnsALoneEsc) {
    PtyResult r = runInPty(echoKeysUntilEsc, {
                                                 {"Key? ", "\x1b[A"},  // arrow up
                                                 {"", "\x1b[15~"},     // F5
                                                 {"", "\x1bOP"},       // F1
                                                 {"", std::string(1, '\0')},
                                                 {"", "q"},
                                                 {"Key? ", "\r"},
                                                 {"Key? ", "\x1b"},
                                             });
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 3);
    // Both sides go through visible(), so control characters show in a failure message.
    EXPECT_EQ(visible(r.out), visible("Key? 113\r\nKey? 13\r\nKey? 27\r\n"));
}

// The child writes "busy" and flushes it, so the first step can type. It then waits until the
// typed line is readable and only then asks. readKey drops a, b and CR and returns z, 122.
TEST(ConsoleUiReadKey, DiscardsKeysTypedAhead) {
    PtyResult r = runInPty(
        [] {
            startConsole();
            putText("busy");
            flushPending();
            // Wait until the keys typed ahead (a whole line, so the terminal delivers them) are there; if
            // they never come, the run's time limit ends the test as a failure.
            int tty = ::open("/dev/tty", O_RDONLY);
            pollfd p = {tty, POLLIN, 0};
            while (::poll(&p, 1, -1) != 1) {
            }
            putText(" Key? ");
            int key = consoleUi()->readKey();
            printText("%d", key);
            endLine();
            platformExit(3);
        },
        {{"busy", "ab\r", 0, false}, {"Key? ", "z"}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(visible(r.out), visible("busy Key? 122\r\n"));
}

TEST(ConsoleUiReadKey, WithoutTerminalReadsStandardInputAndEndsWithE24AtItsEnd) {
    struct Case {
        const char* name;
        std::string input;
        bool closed;
        std::string out, err;
        int exitStatus;
    };
    // Two line ends come before the E24 line, both when input ends at once and when it ends after
    // a key.
    const std::string e24 = "\r\n\r\nTAVRO: (E24) Device not ready: keyboard\r\n";
    // "q" with no Esc prints 113, asks again, finds the end, and ends with 24. "q\x1b" reaches Esc
    // and exits with 3, with nothing on standard error.
    const Case cases[] = {
        {"standard input at its end", "", false, "Key? ", e24, 24},
        {"standard input closed", "", true, "Key? ", e24, 24},
        {"piped answers, then the end", "q\x1b", false, "Key? 113\r\nKey? 27\r\n", "", 3},
        {"piped answer without Esc", "q", false, "Key? 113\r\nKey? ", e24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions opt;
        opt.stdinText = c.input;
        opt.closeStdin = c.closed;
        PtyResult r = runWithoutTerminal(echoKeysUntilEsc, {}, opt);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(c.err));
    }
}

// Asks for lines until there are none, writing each as [length:its first 12 bytes]; after the line "k" a key
// is asked for.
void echoLines() {
    startConsole();
    for (;;) {
        // A 260-byte buffer keeps at most 259 bytes and the terminator, which is why long lines
        // report 259.
        char line[260];
        size_t n = consoleUi()->inputLine("Line? ", line, sizeof line);
        // %.12s prints at most 12 bytes of the line, which keeps long lines short in the expected
        // text.
        printText("[%zu:%.12s]", n, line);
        endLine();
        // After the line "k" one key is read from the same input, so a test can mix the two ways
        // of reading.
        if (std::string(line) == "k") {
            putText("Key? ");
            printText("%d", consoleUi()->readKey());
            endLine();
        }
    }
}

const std::string E24_KEYBOARD = "\r\n\r\nTAVRO: (E24) Device not ready: keyboard\r\n";

TEST(ConsoleUiInputLine, WithoutTerminalTakesOneLineAtATimeAndEndsWithE24AtTheEnd) {
    struct Case {
        const char* name;
        std::string input;
        std::string stdinPath;
        bool closed;
        std::string out;
    };
    // Trace of the last case: "first" (5); "k" (1), then key q (113) from the next line, whose
    // rest "rest" is the next answer (4); '?' plus 299 x gives 259; "\n" gives 0; and "last",
    // which has no LF, gives 4. After that the prompt meets the end.
    const Case cases[] = {
        {"standard input at its end", "", "/dev/null", false, "Line? "},
        {"standard input closed", "", "", true, "Line? "},
        {"an empty pipe", "", "", false, "Line? "},
        // CR LF ends a line as LF does; a key is one byte, the rest of its line is the next answer; of a
        // line too long for the buffer the first 259 bytes count and the rest of it answers nothing; an
        // empty line answers 0; a last line without its LF counts.
        {"lines one after another", "first\r\nk\nqrest\n?" + std::string(299, 'x') + "\n\nlast", "", false,
         "Line? [5:first]\r\nLine? [1:k]\r\nKey? 113\r\nLine? [4:rest]\r\nLine? [259:?xxxxxxxxxxx]\r\n"
         "Line? [0:]\r\nLine? [4:last]\r\nLine? "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions opt;
        opt.stdinText = c.input;
        opt.stdinPath = c.stdinPath;
        opt.closeStdin = c.closed;
        opt.timeoutMs = 5000;
        PtyResult r = runWithoutTerminal(echoLines, {}, opt);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 24);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(E24_KEYBOARD));
    }
}

// Here the terminal edits the line itself. "abX", DEL, "c" arrives as "abc" (3). The 300 x are cut
// to 259. Ctrl-D on an empty line ends input with 24.
TEST(ConsoleUiInputLine, OnTheTerminalALineIsEditedThereAndCtrlDEndsTheInput) {
    auto line = [](const std::string& text) { return PtyStep{"Line? ", text, 0, false}; };
    PtyResult r = runInPty(echoLines, {line("first\r"),
                                       line("abX\x7f"
                                            "c\r"),
                                       line(std::string(300, 'x') + "\r"), line("after\r"), line("\x04")});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 24);
    EXPECT_EQ(visible(r.out), visible("Line? [5:first]\r\nLine? [3:abc]\r\nLine? [259:xxxxxxxxxxxx]\r\n"
                                      "Line? [5:after]\r\nLine? "));
    EXPECT_EQ(visible(r.err), visible(E24_KEYBOARD));
    // The terminal echoed the typing.
    EXPECT_NE(r.terminal.find("first\r\n"), std::string::npos) << visible(r.terminal);
}

TEST(ConsoleUiInputLine, ABreakWhileALineIsAwaitedEndsTheRunWith255) {
    for (const char* key : {"\x03", "\x1c"}) {
        SCOPED_TRACE(visible(key));
        PtyResult r = runInPty(echoLines, {{"Line? ", "abc", 0, false}, {"", key, 0, false}});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(visible(r.out), "Line? ");
        EXPECT_NE(r.err.find("TAVRO: (E255) User pressed control-c or control-break\r\n"), std::string::npos)
            << visible(r.err);
    }
}

// Types each key after the previous one was taken: the star (or the erasing) becomes visible only when
// the next key is asked for.
std::vector<PtyStep> typePassword(const std::string& prompt, const std::vector<std::string>& keys) {
    std::vector<PtyStep> steps;
    for (size_t i = 0; i < keys.size(); ++i) steps.push_back({i == 0 ? prompt : "", keys[i]});
    return steps;
}

// Cycles through a to z, so letters(28) ends with "a", "b".
std::vector<std::string> letters(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    return keys;
}

std::string lettersText(int count) {
    std::string text;
    for (const std::string& key : letters(count)) text += key;
    return text;
}

TEST(ConsoleUiPassword, MasksErasesAndKeepsItsLimit) {
    const std::string prompt = plainText(TEXT_PASSWORD_PROMPT);
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string shown;     // standard output after the prompt
        std::string password;  // the text stored
        int exitStatus;
    };
    auto with = [](std::vector<std::string> keys, const std::string& last) {
        keys.push_back(last);
        return keys;
    };
    // The stars go through the 80-byte output line, which ends when it is full.
    const std::string stars99 =
        std::string(80 - prompt.size(), '*') + "\r\n" + std::string(99 - (80 - prompt.size()), '*') + "\r\n\r\n";
    // Backspace trace: the first DEL erases nothing and shows nothing; a and b show "**"; DEL
    // shows "\b \b"; c shows '*'; Ctrl-H erases it; d shows '*'. The stored text is "ad".
    const Case cases[] = {
        {"typed and ended by Enter", {"s", "3", "c", "\r"}, "***\r\n\r\n", "s3c", 3},
        {"Backspace erases the last star; first Backspace does nothing",
         {"\x7f", "a", "b", "\x7f", "c", "\b", "d", "\r"},
         "**\b \b*\b \b*\r\n\r\n",
         "ad",
         3},
        {"arrow keys are not stored", {"a", "\x1b[D", "b", "\r"}, "**\r\n\r\n", "ab", 3},
        {"99 characters and Enter", with(letters(99), "\r"), stars99, lettersText(99), 3},
        {"100 characters: the hundredth ends the input unstored", letters(100), stars99, lettersText(99), 3},
        {"Esc ends the run with status 0", {"a", "\x1b"}, "*", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [] {
                startConsole();
                // A 100-byte buffer holds at most 99 characters and the terminator. The hundredth
                // key ends the input without Enter.
                char buffer[100];
                consoleUi()->askPassword(buffer, sizeof buffer);
                // The stored password goes to standard error, so the test compares it exactly,
                // apart from the masked output.
                errorText(buffer);
                platformExit(3);
            },
            typePassword(prompt, c.keys));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.stepsDone, c.keys.size());
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(visible(r.out), visible(prompt + c.shown));
        EXPECT_EQ(r.err, c.password);
        EXPECT_EQ(r.terminal, "");  // nothing typed is echoed
    }
}

// Each accepted key is typed after `ignored`, which must leave the question waiting.
struct OverwriteCase {
    const char* name;
    bool directory;
    std::vector<std::string> accepted;  // answered in turn, each after an ignored key
    std::string ignored;
};

TEST(ConsoleUiOverwrite, AsksAsAWarningAndTakesOnlyItsKeys) {
    const std::string fileQuestion =
        "TAVRO: (W7) Warning! file: dir/a.txt already exists.\n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ";
    const std::string directoryQuestion =
        "TAVRO: (W26) Warning! directory: dir/a.txt already exists. \n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<Esc>)? ";
    const OverwriteCase cases[] = {
        {"file", false, {"Y", "y", "N", "n", "A", "a", "V", "v", "R", "r", "\x1b"}, "x"},
        {"file, special key ignored", false, {"y"}, "\x1b[A"},
        {"directory", true, {"Y", "y", "N", "n", "A", "a", "V", "v", "\x1b"}, "R"},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PtyStep> steps;
        std::string out, err;
        for (const std::string& key : c.accepted) {
            // Waits for the question, types the ignored key, then types the accepted key without
            // waiting, because an ignored key shows nothing.
            steps.push_back({"Overwrite (", c.ignored});
            steps.push_back({"", key});
            // The expected code is the key's first byte as a number: "Y" gives 89 and Esc gives
            // 27. Esc is returned here, not treated as an end of the run.
            out += std::to_string(static_cast<unsigned char>(key[0])) + "\r\n";
            // The question appears once per accepted key; the ignored key does not make it appear
            // again.
            err += c.directory ? directoryQuestion : fileQuestion;
        }
        PtyResult r = runInPty(
            [&c] {
                startConsole();
                for (size_t i = 0; i < c.accepted.size(); ++i) {
                    int key = c.directory ? consoleUi()->askOverwriteDirectory("dir/a.txt")
                                          : consoleUi()->askOverwrite("dir/a.txt");
                    printText("%d", key);
                    endLine();
                }
                platformExit(exitStatus);
            },
            steps);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.stepsDone, steps.size());
        EXPECT_EQ(r.exitStatus, 1);  // a question is a warning
        EXPECT_EQ(visible(r.out), visible(out));
        EXPECT_EQ(visible(r.err), visible(err));
    }
}

TEST(ConsoleUiOverwrite, SilentEndsTheQuestionLineAndOnlyTheDirectoryQuestionPauses) {
    struct Case {
        const char* name;
        ConsoleSetup setup;
        bool directory;
        std::vector<PtyStep> steps;
        std::string out, errTail;
    };
    // SILENT hides the printed key but ends the question's line. With pauseAfterWarnings only the
    // directory question shows the Pause line, and the space typed there lets it go on to its
    // answer.
    const Case cases[] = {
        {"SILENT: the question is shown and its line ended",
         {.silent = true},
         false,
         {{"Overwrite (", "n"}},
         "",
         "(<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? \r\n"},
        {"WARNING: the file question does not pause",
         {.pauseAfterWarnings = true},
         false,
         {{"Overwrite (", "y"}},
         "121\r\n",
         "<Esc>)? "},
        {"WARNING: the directory question pauses before its answer",
         {.pauseAfterWarnings = true},
         true,
         {{"Pause - ", " "}, {"Overwrite (", "y"}},
         "\r\nPause - Press Space to continue, <C> to cancel pause or Esc to abort\r\n121\r\n",
         "<Esc>)? "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [&c] {
                startConsole(c.setup);
                int key = c.directory ? consoleUi()->askOverwriteDirectory("d") : consoleUi()->askOverwrite("f");
                printText("%d", key);
                endLine();
                platformExit(exitStatus);
            },
            c.steps);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(visible(r.out), visible(c.out));
        // Makes sure standard error is at least as long as the expected ending before it is cut
        // off below; without this check, size() minus the ending's length would underflow.
        ASSERT_GE(r.err.size(), c.errTail.size());
        EXPECT_EQ(visible(r.err.substr(r.err.size() - c.errTail.size())), visible(c.errTail));
    }
}

}  // namespace
