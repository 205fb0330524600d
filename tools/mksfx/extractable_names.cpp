/*
 * Judges entry names and link targets by the extractor's rules, each check giving a message for
 * the first problem it meets or an empty string. nameRefusal looks at the name one byte at a time.
 * linkRefusal checks the target's form, then resolves it step by step from the link's own folder
 * against the set of link names. visibleName prepares a name for these messages by passing it
 * through showOutsideText.
 */
#include "extractable_names.h"

#include "format/shown_text.h"

#include <cstdio>

namespace mksfx {
namespace {

// The longest link target the extractor keeps, in bytes (its buffer, less the NUL).
constexpr std::size_t MAX_LINK_TARGET = 259;

// Formats one byte as \xNN in upper-case hex, so 0x1B gives "\x1B"; eight chars hold those four
// and the NUL.
std::string byteText(char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
    return text;
}

// This is the callback for showOutsideText: each piece is appended to the std::string passed as
// context, and the flag is ignored.
void appendPiece(const char* piece, std::size_t length, bool, void* context) {
    static_cast<std::string*>(context)->append(piece, length);
}

}  // namespace

std::string nameRefusal(std::string_view name) {
    // The first offending byte decides the message, and bytes from 0x80 up pass.
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return "the name holds the control character " + byteText(c) +
                   ", which the extractor would make but show only escaped";
        if (c == ':') return "the name holds ':', which the extractor refuses as a path leading elsewhere";
        if (c == '\\') return "the name holds '\\', which the extractor takes for '/'";
        if (std::string_view("\"*<>?|").find(c) != std::string_view::npos)
            return std::string("the name holds '") + c + "', for which the extractor asks for a new name";
    }
    return {};
}

std::string linkRefusal(std::string_view linkName, std::string_view target, const std::set<std::string>& linkNames) {
    // The checks run in order: empty, absolute, too long, then resolution.
    if (target.empty()) return "the link's target is empty, which the extractor refuses";
    if (target[0] == '/')
        return "the link points to the absolute path " + visibleName(target) + ", which the extractor refuses";
    if (target.size() > MAX_LINK_TARGET)
        return "the link's target is longer than " + std::to_string(MAX_LINK_TARGET) +
               " bytes, which the extractor refuses";
    // Resolved step by step from the link's own folder, as the extractor resolves it.
    std::string resolved(linkName.substr(0, linkName.rfind('/') == std::string_view::npos ? 0 : linkName.rfind('/')));
    std::size_t at = 0;
    // Using <= lets a trailing '/' give a final empty step; for link "a/l" with target "../../x",
    // the first ".." takes "a" to the root and the second is refused.
    while (at <= target.size()) {
        std::size_t end = target.find('/', at);
        bool last = end == std::string_view::npos;
        std::string_view step = target.substr(at, last ? std::string_view::npos : end - at);
        if (step == "..") {
            if (resolved.empty())
                return "the link points to " + visibleName(target) + ", out of the folder, which the extractor refuses";
            std::size_t up = resolved.rfind('/');
            // A folder one level deep goes back to the root.
            resolved.resize(up == std::string::npos ? 0 : up);
        } else if (!step.empty() && step != ".") {
            if (!resolved.empty()) resolved += '/';
            // Only steps before the last are held against the link names: with link "a/d", the
            // target "d/f" from "a/l" is refused while "d" alone is not.
            resolved += step;
            // The extractor never follows a link it made on the way to another one's target.
            if (!last && linkNames.contains(resolved))
                return "the link points to " + visibleName(target) + " through the link " + visibleName(resolved) +
                       ", which the extractor refuses";
        }
        if (last) break;
        at = end + 1;
    }
    return {};
}

std::string visibleName(std::string_view name) {
    std::string out;
    // OneLine keeps the whole name on one line of the message.
    showOutsideText(name.data(), name.size(), TextLayout::OneLine, appendPiece, &out);
    return out;
}

}  // namespace mksfx
