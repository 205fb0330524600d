// Text from outside the program as it reaches the terminal: every byte that could drive it shown as \xNN,
// printable UTF-8 as it is, a text of lines keeping its line ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/shown_text.h"
#include "support/pty_session.h"

namespace {

// Runs showOutsideText and gathers every piece its callback hands over, in order, into one string.
// The callback's bool argument is ignored, so only the bytes and their order are checked.
std::string shown(const std::string& text, TextLayout layout = TextLayout::OneLine) {
    std::string out;
    showOutsideText(
        text.data(), text.size(), layout,
        [](const char* piece, size_t length, bool, void* context) {
            static_cast<std::string*>(context)->append(piece, length);
        },
        &out);
    return out;
}

TEST(OutsideText, ControlBytesAreShownAndPrintableTextStays) {
    struct Case {
        const char* name;
        std::string text;
        std::string oneLine;
        std::string lines;  // the same text as a text of lines
    };
    // In OneLine layout LF, CR and TAB are escaped like any other control byte. In Lines layout
    // TAB, LF and a CR next to an LF stay raw, as "\r\n" and "\n\r" show, while a lone CR as in
    // "fake\rreal" is still escaped. A byte that does not belong to a well-formed printable UTF-8
    // character is shown on its own as \x and two upper-case hex digits. So a C1 character, a cut,
    // overlong or surrogate sequence and a stray code page byte each cost four output bytes per
    // input byte.
    const Case cases[] = {
        {"plain ASCII", "readme.txt", "readme.txt", "readme.txt"},
        {"ESC sequence that clears the screen", "a\x1b[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
        {"BEL and NUL", std::string("bel\x07nul\0x", 9), "bel\\x07nul\\x00x", "bel\\x07nul\\x00x"},
        {"CR in the middle sends the cursor back", "fake\rreal", "fake\\x0Dreal", "fake\\x0Dreal"},
        {"line ends", "one\ntwo\r\nthree\n\rfour", "one\\x0Atwo\\x0D\\x0Athree\\x0A\\x0Dfour",
         "one\ntwo\r\nthree\n\rfour"},
        {"TAB", "a\tb", "a\\x09b", "a\tb"},
        {"DEL and backspace", "x\x7fy\bz", "x\\x7Fy\\x08z", "x\\x7Fy\\x08z"},
        {"the other C0 bytes, the comment pause among them", "\x01\x04\x13\x1f", "\\x01\\x04\\x13\\x1F",
         "\\x01\\x04\\x13\\x1F"},
        {"C1 control CSI in UTF-8",
         "a\xc2\x9b"
         "2Jb",
         "a\\xC2\\x9B2Jb", "a\\xC2\\x9B2Jb"},
        {"first and last C1 in UTF-8", "\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F", "\\xC2\\x80\\xC2\\x9F"},
        {"printable UTF-8: NBSP, e acute, euro, CJK, emoji", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80"},
        {"a lone CSI byte (8-bit terminals)",
         "a\x9b"
         "2J",
         "a\\x9B2J", "a\\x9B2J"},
        {"code page 437 bytes", "caf\x82 \xb3", "caf\\x82 \\xB3", "caf\\x82 \\xB3"},
        {"a sequence cut short by the end", "ab\xe2\x82", "ab\\xE2\\x82", "ab\\xE2\\x82"},
        {"a sequence cut short by a control", "\xc3\x1b[m", "\\xC3\\x1B[m", "\\xC3\\x1B[m"},
        {"overlong C1 and overlong slash", "\xc1\x9b\xc0\xaf", "\\xC1\\x9B\\xC0\\xAF", "\\xC1\\x9B\\xC0\\xAF"},
        {"overlong three-byte form", "\xe0\x82\x9b", "\\xE0\\x82\\x9B", "\\xE0\\x82\\x9B"},
        {"surrogate and past U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", "\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80",
         "\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},
        {"backslashes stay single", "dir\\x1B", "dir\\x1B", "dir\\x1B"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        // The case name is attached to any failure, and the failing output is printed through
        // visible() next to it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.text), c.oneLine) << visible(shown(c.text));
        EXPECT_EQ(shown(c.text, TextLayout::Lines), c.lines) << visible(shown(c.text, TextLayout::Lines));
    }
}

TEST(OutsideText, IntoABufferItIsCutBeforeAPieceThatDoesNotFit) {
    struct Case {
        const char* name;
        std::string text;
        size_t size;
        std::string expected;
    };
    // Sizes count the closing NUL: "a\x1Bb" needs 1 + 4 + 1 + 1 = 7. At 5, the escape's four bytes
    // and the NUL no longer fit after "a", so output stops there and no part of the escape is
    // written. The two-byte character needs 2 + 2 + 1 = 5 after "ab", so size 4 gives just "ab".
    const Case cases[] = {
        {"room for all",
         "a\x1b"
         "b",
         7, "a\\x1Bb"},
        {"an escape is never cut",
         "a\x1b"
         "b",
         5, "a"},
        {"a run of bytes is cut at a whole character", "ab\xc3\xa9", 4, "ab"},
        {"and kept when it fits", "ab\xc3\xa9", 5, "ab\xc3\xa9"},
        {"a one-byte buffer holds the NUL", "abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32];
        // Filling with '#' lets the test see that the NUL lands right after the returned length
        // and that the byte at index size stays unwritten.
        std::memset(out, '#', sizeof out);
        size_t length = shownText(out, c.size, c.text.data(), c.text.size(), TextLayout::OneLine);
        EXPECT_EQ(std::string(out, length), c.expected);
        EXPECT_EQ(out[length], '\0');
        EXPECT_EQ(out[c.size], '#') << "nothing is written past the buffer";
    }
    // The buffer size a text asks for holds its visible form whole, however many bytes are escaped.
    const std::string worst(100, '\x1b');
    char big[shownSize(100)];
    // Each of the hundred ESC bytes becomes four bytes, 400 in all; the returned length does not
    // count the NUL.
    EXPECT_EQ(shownText(big, sizeof big, worst.data(), worst.size(), TextLayout::OneLine), 400u);
}

}  // namespace
