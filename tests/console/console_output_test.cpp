// The output line, paging with the More prompt, the comment pause and the screen size, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_child.h"
#include "console/console_output.h"
#include "console/scrambled_text.h"
#include "platform/terminal.h"
#include "support/pty_session.h"

namespace {

const std::string MORE = "More - Space for next screen, Enter for next line, Esc to abort";
// What a prompt leaves in the output: the prompt, a CR, enough blanks to cover it, and a CR back
// to the line start.
const std::string MORE_SHOWN = MORE + "\r" + std::string(65, ' ') + "\r";

// The digits 0 to 9 repeated to 100 bytes, longer than the 80-byte line.
std::string hundredBytes() {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

std::string linesFrom(int first, int last) {
    std::string all;
    for (int i = first; i <= last; ++i) all += "L" + std::to_string(i) + "\r\n";
    return all;
}

// Descrambles a copy, leaving the stored bytes unchanged, and reads it as a C string. The
// descrambled bytes must therefore hold a NUL.
std::string plainText(const StoredText& text) {
    std::vector<uint8_t> bytes(text.bytes, text.bytes + text.length);
    descrambleText(bytes.data(), bytes.size());
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Ends a child scenario, telling the parent how many lines were counted for paging.
[[noreturn]] void reportLines() {
    // Exit status 3 marks a scenario that ran to its end, which is apart from the 0 that Esc gives
    // in the paging cases.
    errorPrint("lines=%d", linesOnPage());
    platformExit(3);
}

struct LineCase {
    const char* name;
    void (*body)();
    std::string out;
    std::string err;
};

// The expected counts show linesOnPage at -1 before any line end, rising by one per line end. "\n"
// alone gives 0, and "abc\n\rdef\n" with two line ends gives 1.
const std::vector<LineCase>& lineCases() {
    static const std::vector<LineCase> cases = {
        {"100 bytes without LF: 80 bytes without line end, then the rest and CR LF; two lines",
         [] {
             std::string text = hundredBytes();
             writeText(text.data(), text.size());
             endLine();
         },
         hundredBytes() + "\r\n", "lines=1"},
        {"LF CR is one line end", [] { writeText("abc\n\rdef\n", 9); }, "abc\r\ndef\r\n", "lines=1"},
        {"CR before LF is an ordinary byte", [] { writeText("abc\r\n", 5); }, "abc\r\r\n", "lines=0"},
        {"an empty text writes nothing", [] { writeText("", 0); }, "", "lines=-1"},
        {"LF alone is one empty line", [] { writeText("\n", 1); }, "\r\n", "lines=0"},
        {"a line partly flushed keeps its CR LF when it fills up",
         [] {
             putText("abc");
             flushPending();
             std::string rest(77, 'x');
             writeText(rest.data(), rest.size());
         },
         "abc" + std::string(77, 'x') + "\r\n", "lines=0"},
        {"standard error first writes the pending output",
         [] {
             ::dup2(1, 2);  // one stream shows the order
             putText("abc");
             errorText("E");
             putText("de");
             endLine();
             // Ends without reportLines because standard error now shares the output, so no count
             // is expected on err.
             platformExit(3);
         },
         "abcEde\r\n", ""},
        {"backspace 0 flushes, backspace 81 does nothing, backspace n moves back",
         [] {
             putText("abc");
             backspace(0);
             putText("d");
             backspace(81);
             backspace(2);
             putChar('X');
             endLine();
         },
         "abcd\b\bX\r\n", "lines=0"},
        {"put helpers and formatted text",
         [] {
             putLine("one");
             putCharLine('y');
             printText("%s-%02d", "n", 7);
             writeSpaces(2);
             putChar('|');
             endLine();
         },
         "one\r\ny\r\nn-07  |\r\n", "lines=2"},
    };
    return cases;
}

TEST(ConsoleOutputLine, WritesLinesByteForByte) {
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [&c] {
                // Paging on with a page far too long to prompt, so that every line end is counted.
                startConsole({.paging = true, .pageLength = 1000});
                c.body();
                reportLines();
            },
            {});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 3);
        // visible makes control bytes readable, so a mismatch in CR, LF or ESC shows in the
        // failure message.
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(c.err));
    }
}

struct PagingCase {
    const char* name;
    ConsoleSetup setup;
    std::vector<PtyStep> steps;
    std::string out;
    int exitStatus;
};

// With length 3 the first prompt follows 4 lines. Space then shows 3 more, Enter shows 1, and Esc
// ends the run with status 0. A negative length prompts after each line. Length 0 takes 23 from
// the screen here, so the first prompt follows 24 lines. SILENT writes nothing but still waits for
// the keys.
TEST(ConsoleOutputPaging, PromptsAfterPagesAndLines) {
    const PagingCase cases[] = {
        {"first prompt after length + 1 lines, then a page (Space), one line (Enter), Esc ends with 0",
         {.paging = true, .pageLength = 3},
         {{MORE, " "}, {MORE, "\r"}, {MORE, "\x1b"}},
         linesFrom(1, 4) + MORE_SHOWN + linesFrom(5, 7) + MORE_SHOWN + linesFrom(8, 8) + MORE_SHOWN,
         0},
        {"other keys are ignored at the prompt",
         {.paging = true, .pageLength = 2},
         {{MORE, "x"}, {"", "\x1b[B"}, {"", "\r"}, {MORE, "\x1b"}},
         linesFrom(1, 3) + MORE_SHOWN + linesFrom(4, 4) + MORE_SHOWN,
         0},
        {"a negative length prompts after every line",
         {.paging = true, .pageLength = -1},
         {{MORE, "\r"}, {MORE, " "}, {MORE, "\x1b"}},
         linesFrom(1, 1) + MORE_SHOWN + linesFrom(2, 2) + MORE_SHOWN + linesFrom(3, 3) + MORE_SHOWN,
         0},
        {"the length of a redirected output is 23",
         {.paging = true},
         {{MORE, "\x1b"}},
         linesFrom(1, 24) + MORE_SHOWN,
         0},
        {"SILENT shows nothing, yet the prompt still waits for its key",
         {.paging = true, .pageLength = 3, .silent = true},
         {{"", " "}, {"", "\x1b"}},
         "",
         0},
        {"without paging every line is written and the run goes on",
         {.paging = false, .pageLength = 3},
         {},
         linesFrom(1, 30),
         3},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [&c] {
                startConsole(c.setup);
                for (int i = 1; i <= 30; ++i) putLine(("L" + std::to_string(i)).c_str());
                platformExit(3);
            },
            c.steps);
        EXPECT_FALSE(r.timedOut);
        // Counts the expected prompts that appeared and got their keys, so a prompt that never
        // came fails here.
        EXPECT_EQ(r.stepsDone, c.steps.size());
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(r.err, "");
    }
}

// Each 0x13 in the 8-byte comment pauses even without paging. The pause is erased with CR, 50
// blanks and CR. Space or Enter goes on, while Esc ends the run with 0 before "ef" is written.
TEST(ConsoleOutputComment, PausesAtEvery0x13WithoutPaging) {
    const std::string pause = plainText(TEXT_COMMENT_PAUSE);
    const std::string erased = "\r" + std::string(50, ' ') + "\r";
    struct Case {
        std::string secondKey;
        std::string out;
        int exitStatus;
    };
    const Case cases[] = {
        {"\r", "ab\r\n" + pause + erased + "cd\r\n" + pause + erased + "ef\r\n", 3},
        {"\x1b", "ab\r\n" + pause + erased + "cd\r\n" + pause + erased, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.secondKey));
        PtyResult r = runInPty(
            [] {
                startConsole();
                showComment(
                    "ab\x13"
                    "cd\x13"
                    "ef",
                    8);
                endLine();
                platformExit(3);
            },
            {{pause, " "}, {pause, c.secondKey}});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(visible(r.out), visible(c.out));
    }
}

// The page length is the rows less 2: 24 gives 22, 50 gives 48, 7 gives 5. With 3 rows, 5 rows are
// reported. A size of 0x0, or output that is not a terminal, makes the query return 1 with 80
// columns and 23 rows.
TEST(ConsoleOutputScreen, PageLengthFollowsTheTerminal) {
    struct Case {
        unsigned short rows, cols;
        bool toTerminal;
        std::string expected;  // result, columns, rows, page length
    };
    const Case cases[] = {
        {24, 80, true, "0 80 22 22"}, {50, 132, true, "0 132 48 48"}, {7, 100, true, "0 100 5 5"},
        {3, 40, true, "0 40 5 5"},    {0, 0, true, "1 80 23 23"},     {24, 80, false, "1 80 23 23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + (c.toTerminal ? " terminal" : " pipe"));
        PtyOptions opt;
        opt.rows = c.rows;
        opt.cols = c.cols;
        // Captured output is a pipe rather than the terminal, so the size query cannot read the
        // screen.
        opt.captureStdout = !c.toTerminal;
        PtyResult r = runInPty(
            [] {
                startConsole();
                int columns = 0, rows = 0;
                int failed = queryConsoleSize(1, &columns, &rows);
                errorPrint("%d %d %d %d", failed, columns, rows, pageLength());
                platformExit(3);
            },
            {}, opt);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(r.err, c.expected);
    }
}

}  // namespace
