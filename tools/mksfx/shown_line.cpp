/*
 * Collects showOutsideText's one-line rendering of text by appending each piece it emits to a
 * string.
 */
#include "shown_line.h"

#include "format/shown_text.h"

namespace mksfx {

std::string shownLine(std::string_view text) {
    std::string out;
    showOutsideText(
        text.data(), text.size(), TextLayout::OneLine,
        [](const char* piece, std::size_t length, bool, void* context) {
            // The context is &out, passed below; each piece's bool flag is ignored.
            static_cast<std::string*>(context)->append(piece, length);
        },
        &out);
    return out;
}

}  // namespace mksfx
