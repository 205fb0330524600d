/*
 * Derives the file names of a split set's parts from the program's name. splitSetStem cuts a known
 * final extension, numberedPartExtension builds a part's extension from its number, and
 * joinPartName puts stem, an optional middle and an extension one after the other in a caller's
 * buffer. Everything works on string_views and fixed buffers, and nothing is allocated.
 */
#include "format/split_part_names.h"

#include <cstring>
#include <initializer_list>

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded to lower case, so suffix must already be lower case, as ".exe" and ".zip"
// are.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lowerAscii(text[text.size() - suffix.size() + i]) != suffix[i]) return false;
    return true;
}

}  // namespace

std::string_view splitSetStem(std::string_view programName) {
    const bool known = endsWithNoCase(programName, ".exe") || endsWithNoCase(programName, ".zip");
    // Both known extensions are four bytes long, so four are cut: "Setup.EXE" gives "Setup", while
    // "setup.tar" stays whole.
    return known ? programName.substr(0, programName.size() - 4) : programName;
}

std::string_view withoutExtension(std::string_view name) {
    // The scan runs backwards and stops at '/', so a dot in a directory is never taken:
    // "dir.v1/readme" stays whole and "a/b.txt" gives "a/b". ".profile" gives an empty view.
    for (size_t i = name.size(); i > 0; --i) {
        if (name[i - 1] == '/') break;
        if (name[i - 1] == '.') return name.substr(0, i - 1);
    }
    return name;
}

PartExtension numberedPartExtension(uint32_t part) {
    PartExtension extension{};
    char digits[10];
    size_t count = 0;
    // The condition runs the loop once for part 0, so at least one digit comes out. Digits come
    // least significant first and are copied out reversed below; ten places hold any uint32_t.
    // Examples: 7 gives ".z07", 100 gives ".100", 1234 gives ".1234".
    for (uint32_t rest = part; rest != 0 || count == 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    // Two digits at least after ".z", three at least after ".".
    const size_t least = part < FIRST_THREE_DIGIT_PART ? 2 : 3;
    while (count < least) digits[count++] = '0';
    size_t length = 0;
    extension.text[length++] = '.';
    if (part < FIRST_THREE_DIGIT_PART) extension.text[length++] = 'z';
    while (count > 0) extension.text[length++] = digits[--count];
    extension.text[length] = '\0';
    extension.length = length;
    return extension;
}

bool joinPartName(char* name, size_t size, std::string_view stem, std::string_view middle, std::string_view extension) {
    if (size == 0) return false;
    name[0] = '\0';
    const size_t length = stem.size() + middle.size() + extension.size();
    // The whole length is checked before any byte is copied, and equality also fails because the
    // NUL needs one more byte; name has already been emptied for that case.
    if (length >= size) return false;
    char* out = name;
    for (std::string_view piece : {stem, middle, extension}) {
        // Empty pieces are passed over, so memcpy is only given the data of a non-empty view.
        if (piece.empty()) continue;
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    *out = '\0';
    return true;
}
