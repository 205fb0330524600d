#include "format/shown_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at text (1 to 4 bytes), 0 when it is not one: overlong forms,
// surrogates and code points past U+10FFFF are not valid either.
size_t utf8SequenceLength(const uint8_t* text, size_t length) {
    const uint8_t lead = text[0];
    size_t count;
    uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length < count || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < count; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return count;
}

bool passesAsLayout(const uint8_t* text, size_t length, size_t at) {
    const uint8_t c = text[at];
    if (c == '\n' || c == '\t') return true;
    // CR LF and LF CR end a line; a CR alone would send the cursor back over what the line showed.
    return c == '\r' && ((at > 0 && text[at - 1] == '\n') || (at + 1 < length && text[at + 1] == '\n'));
}

// How many bytes from at pass as they are (0: the byte at at is shown as \xNN); for a C1 control in UTF-8,
// *escaped is set to its 2 bytes.
size_t passingLength(const uint8_t* text, size_t length, size_t at, TextLayout layout, size_t* escaped) {
    *escaped = 1;
    const uint8_t c = text[at];
    if (c < 0x20 || c == 0x7F) return layout == TextLayout::Lines && passesAsLayout(text, length, at) ? 1 : 0;
    if (c < 0x80) return 1;
    const size_t sequence = utf8SequenceLength(text + at, length - at);
    if (sequence == 2 && c == 0xC2 && text[at + 1] < 0xA0) {
        *escaped = 2;
        return 0;
    }
    return sequence;
}

}  // namespace

void showOutsideText(const char* text, size_t length, TextLayout layout, ShownPieceWriter write, void* context) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t start = 0, at = 0;
    while (at < length) {
        size_t escaped;
        const size_t passing = passingLength(bytes, length, at, layout, &escaped);
        if (passing > 0) {
            at += passing;
            continue;
        }
        if (at > start) write(text + start, at - start, false, context);
        for (size_t i = 0; i < escaped; ++i) {
            char shown[SHOWN_BYTE_SIZE + 1];
            std::snprintf(shown, sizeof shown, "\\x%02X", bytes[at + i]);
            write(shown, SHOWN_BYTE_SIZE, true, context);
        }
        at += escaped;
        start = at;
    }
    if (at > start) write(text + start, at - start, false, context);
}

size_t shownText(char* out, size_t size, const char* text, size_t length, TextLayout layout) {
    struct Target {
        char* out;
        size_t size;
        size_t used;
        bool full;
    } target{out, size, 0, size == 0};
    showOutsideText(
        text, length, layout,
        [](const char* piece, size_t pieceLength, bool escape, void* context) {
            auto* t = static_cast<Target*>(context);
            if (t->full) return;
            // A run of passing bytes is cut at a whole UTF-8 character; an escape is never cut.
            size_t n = pieceLength;
            if (t->used + n >= t->size) {
                t->full = true;
                if (escape) return;
                n = t->size - 1 - t->used;
                while (n > 0 && (static_cast<uint8_t>(piece[n]) & 0xC0) == 0x80) --n;
            }
            std::memcpy(t->out + t->used, piece, n);
            t->used += n;
        },
        &target);
    if (size > 0) out[target.used] = '\0';
    return target.used;
}
