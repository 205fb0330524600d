/*
 * Parses the --split argument into bytes: from_chars takes the digits, at most one unit letter may
 * follow, and the number is checked against MAX_PART_SIZE before it is shifted, so the shift
 * cannot overflow.
 */
#include "part_size.h"

#include "mksfx_error.h"

#include <charconv>

namespace mksfx {

PartSize parsePartSize(const std::string& text) {
    static constexpr const char* REFUSAL = "--split needs a part size such as 64k, 50m or 2g (at most 4g)";
    std::uint64_t number = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, error] = std::from_chars(first, last, number);
    // Refuses an empty text, a leading sign or space, a number too large for 64 bits, and more
    // than one character after the digits, such as 64kb.
    if (text.empty() || error != std::errc() || end == first || last - end > 1) throw UsageError{REFUSAL};
    unsigned shift = 20;  // no unit: MiB, as zip -s takes it
    if (end != last) {
        switch (*end) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            throw UsageError{REFUSAL};
        }
    }
    // The check is made before shifting: 4g passes as 4 <= 4 and gives exactly MAX_PART_SIZE,
    // while 5g and 0k are refused.
    if (number == 0 || number > (MAX_PART_SIZE >> shift)) throw UsageError{REFUSAL};
    return {number << shift, text};
}

}  // namespace mksfx
