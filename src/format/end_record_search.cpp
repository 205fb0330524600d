/*
 * Searches a window backwards for the end record's signature. findEndRecordIn narrows the
 * positions by the rule, then calls findLastDword again below each match it rejects.
 */
#include "format/end_record_search.h"

#include "format/end_record.h"
#include "format/zip_signatures.h"

const uint8_t* findLastDword(uint32_t value, const uint8_t* data, size_t length) {
    if (length < 4) return nullptr;
    const uint8_t b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = value >> 24;
    // Starts at length - 4, the last place four bytes fit: for length 10, the first position tried
    // is 6.
    for (size_t i = length - 4 + 1; i-- > 0;) {
        if (data[i] == b0 && data[i + 1] == b1 && data[i + 2] == b2 && data[i + 3] == b3) return data + i;
    }
    return nullptr;
}

std::optional<size_t> findEndRecordIn(const uint8_t* window, size_t size, size_t candidates, EndRecordRule rule) {
    using zip_format::END_RECORD_SIZE;
    const uint32_t signature = endRecordSignature();
    // A candidate's signature must lie inside the window, and under CommentToEnd its fixed bytes too.
    size_t limit = candidates < size ? candidates : size;
    if (rule == EndRecordRule::CommentToEnd)
        limit = size < END_RECORD_SIZE ? 0 : (limit < size - END_RECORD_SIZE + 1 ? limit : size - END_RECORD_SIZE + 1);
    size_t searched = limit == 0 ? 0 : limit + zip_format::SIGNATURE_SIZE - 1;
    if (searched > size) searched = size;
    while (const uint8_t* found = findLastDword(signature, window, searched)) {
        const size_t at = static_cast<size_t>(found - window);
        if (rule == EndRecordRule::LastSignature || at + END_RECORD_SIZE + EndRecordView{found}.commentLength() == size)
            return at;
        // The next search covers only the positions before this match.
        searched = at + zip_format::SIGNATURE_SIZE - 1;
    }
    return std::nullopt;
}
