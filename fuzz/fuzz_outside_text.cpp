// The visible form of text from outside the program. Input: a choice byte (bit 0: a text of lines; the
// rest: the size of a buffer for shownText), then the text. Whatever the text, the visible form holds no
// byte that drives a terminal, text without such bytes comes out unchanged, and the buffer is never
// written past.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/shown_text.h"

namespace {

void append(const char* piece, size_t length, bool, void* out) {
    static_cast<std::string*>(out)->append(piece, length);
}

// True when every byte of shown may reach a terminal: no C0 but the line ends and TAB of a text of lines,
// no DEL, only valid UTF-8 (shortest forms, no surrogates) without C1 controls.
bool isHarmless(const std::string& shown, TextLayout layout) {
    const auto* p = reinterpret_cast<const uint8_t*>(shown.data());
    const size_t n = shown.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c == 0x7F) return false;
        if (c < 0x20) {
            if (layout == TextLayout::OneLine) return false;
            const bool lineEnd = c == '\n' || c == '\t' ||
                                 (c == '\r' && ((i > 0 && p[i - 1] == '\n') || (i + 1 < n && p[i + 1] == '\n')));
            if (!lineEnd) return false;
            continue;
        }
        if (c < 0x80) continue;
        // No lone continuation byte and no C1: what follows a lead byte is checked by counting.
        if (c < 0xC2 || c > 0xF4) return false;
        if (c == 0xC2 && i + 1 < n && p[i + 1] < 0xA0) return false;
        const size_t count = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + count > n) return false;
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F) || (c == 0xF0 && p[i + 1] < 0x90) ||
            (c == 0xF4 && p[i + 1] > 0x8F))
            return false;
        for (size_t k = 1; k < count; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += count - 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const TextLayout layout = data[0] & 1 ? TextLayout::Lines : TextLayout::OneLine;
    const size_t bufferSize = data[0] >> 1;
    // An exact-size copy, so that a read past the text's end is caught.
    const size_t length = size - 1;
    std::unique_ptr<char[]> text(new char[length ? length : 1]);
    std::memcpy(text.get(), data + 1, length);

    std::string shown;
    showOutsideText(text.get(), length, layout, append, &shown);
    if (!isHarmless(shown, layout)) std::abort();
    if (shown.size() > length * SHOWN_BYTE_SIZE) std::abort();
    if (isHarmless(std::string(text.get(), length), layout) && shown != std::string(text.get(), length)) std::abort();

    // Into a buffer of exactly bufferSize bytes: a prefix of the whole form, NUL-terminated.
    std::unique_ptr<char[]> buffer(new char[bufferSize ? bufferSize : 1]);
    const size_t used = shownText(buffer.get(), bufferSize, text.get(), length, layout);
    if (bufferSize > 0 && (used >= bufferSize || buffer[used] != '\0')) std::abort();
    if (shown.compare(0, used, buffer.get(), used) != 0) std::abort();
    if (bufferSize >= shownSize(length) && used != shown.size()) std::abort();
    return 0;
}
