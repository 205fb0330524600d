#pragma once
// Text from outside the program (entry names, the archive comment, the authenticity texts, the builder's
// texts, the names in messages) as it may reach the terminal: whatever could move the cursor, clear the
// screen or start an escape sequence is shown visibly instead, as \xNN for each of its bytes, the form
// `tavro-mksfx --list` uses.
//
// Shown as \xNN: the C0 controls (0x00 to 0x1F), DEL (0x7F), the C1 controls written in UTF-8 (U+0080 to
// U+009F, bytes 0xC2 0x80 to 0xC2 0x9F: some terminals take U+009B as CSI), and every byte that is not
// part of valid UTF-8 (a lone 0x9B is CSI to a terminal that reads 8-bit controls). Names are UTF-8 by
// then (stored so, or converted from code page 437), so only a hostile name shows escapes; a comment
// written in code page 437 shows its bytes above 0x7F as \xNN. Valid UTF-8 passes as it is. A backslash
// is not doubled: the form is for reading, not for reading back.
#include <cstddef>

enum class TextLayout {
    OneLine,  // a name or a one-line text: every control is shown
    Lines,    // a text of lines (the comment, the authenticity note): LF, a CR beside an LF, and TAB keep
              // their meaning
};

// The visible form of each byte is at most this many bytes.
constexpr size_t SHOWN_BYTE_SIZE = 4;
// A buffer for the visible form of a text of length bytes, with its NUL.
constexpr size_t shownSize(size_t length) { return length * SHOWN_BYTE_SIZE + 1; }

// Hands text to write in pieces, each either bytes that pass as they are or (escape set) the \xNN form of
// one byte; nothing is allocated and no length is too long.
using ShownPieceWriter = void (*)(const char* piece, size_t pieceLength, bool escape, void* context);
void showOutsideText(const char* text, size_t length, TextLayout layout, ShownPieceWriter write, void* context);

// The visible form of text in out (size bytes, NUL-terminated), cut before the first piece that does not
// fit whole; answers its length.
size_t shownText(char* out, size_t size, const char* text, size_t length, TextLayout layout);
