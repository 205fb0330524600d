#include "archive/entry_sort.h"

#include <cstring>
#include <utility>

#include "archive/zip_records.h"

namespace {

int unsignedOrder(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares ignoring the case of A to Z over the shorter length; a NUL in either ends the comparison.
// Answers the difference found, or 0 when the shorter text agrees.
int compareFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
    size_t n = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca == 0 || cb == 0) return lowerAscii(ca) - lowerAscii(cb);
        int d = lowerAscii(ca) - lowerAscii(cb);
        if (d != 0) return d;
    }
    return 0;
}

int compareNames(const CentralEntry& a, const CentralEntry& b) {
    int d = compareFolded(a.name, a.nameLength, b.name, b.nameLength);
    if (d != 0) return d;
    return static_cast<int>(a.nameLength) - static_cast<int>(b.nameLength);
}

// The text after the last '.' of the name, unless a '/' comes first from the end.
bool extensionOf(const CentralEntry& entry, const char** extension, size_t* length) {
    const char* name = entry.name;
    for (size_t i = entry.nameLength; i-- > 0;) {
        if (name[i] == '/') return false;
        if (name[i] == '.') {
            *extension = name + i + 1;
            *length = entry.nameLength - i - 1;
            return true;
        }
    }
    return false;
}

int compareExtensions(const CentralEntry& a, const CentralEntry& b) {
    const char *ea = nullptr, *eb = nullptr;
    size_t la = 0, lb = 0;
    bool hasA = extensionOf(a, &ea, &la), hasB = extensionOf(b, &eb, &lb);
    if (!hasA && !hasB) return compareNames(a, b);
    if (!hasA) return -1;
    if (!hasB) return 1;
    int d = compareFolded(ea, la, eb, lb);
    if (d != 0) return d;
    if (la != lb) return la < lb ? -1 : 1;
    return compareNames(a, b);
}

int compareComments(const CentralEntry& a, const CentralEntry& b) {
    uint16_t la = a.commentLength(), lb = b.commentLength();
    if (la == 0 && lb == 0) return 0;
    if (la == 0) return -1;
    if (lb == 0) return 1;
    return compareFolded(a.comment(), la, b.comment(), lb);
}

}  // namespace

uint32_t ratioPerMille(uint64_t compressed, uint64_t uncompressed) {
    constexpr uint64_t PER_MILLE = 1000;
    // Halving both keeps compressed x 1000 within 32 bits, the same result for 32-bit sizes as ever.
    constexpr uint64_t LARGEST_SCALED = UINT32_MAX / PER_MILLE;
    if (uncompressed == 0 || compressed > uncompressed) return 0;
    while (compressed > LARGEST_SCALED) {
        compressed >>= 1;
        uncompressed >>= 1;
    }
    return static_cast<uint32_t>(PER_MILLE - (compressed * PER_MILLE / uncompressed));
}

int compareEntries(const CentralEntry& a, const CentralEntry& b, SortKey key, bool multiVolume) {
    switch (key) {
    case SortKey::Name:
        return compareNames(a, b);
    case SortKey::Extension:
        return compareExtensions(a, b);
    case SortKey::Date:
        return unsignedOrder(a.dosDateTime(), b.dosDateTime());
    case SortKey::Size:
        return unsignedOrder(a.uncompressedSize64(), b.uncompressedSize64());
    case SortKey::Ratio:
        return static_cast<int>(ratioPerMille(a.compressedSize64(), a.uncompressedSize64())) -
               static_cast<int>(ratioPerMille(b.compressedSize64(), b.uncompressedSize64()));
    case SortKey::Crc:
        return unsignedOrder(a.crc32(), b.crc32());
    case SortKey::Comment:
        return compareComments(a, b);
    default:
        if (multiVolume && a.diskNumberStart64() != b.diskNumberStart64())
            return unsignedOrder(a.diskNumberStart64(), b.diskNumberStart64());
        return unsignedOrder(a.localHeaderOffset64(), b.localHeaderOffset64());
    }
}

namespace {

// Whether the entries already stand strictly in order by a key that orders numbers, where no two entries
// are equal and every comparison agrees with every other: any sort then leaves them as they are.
bool alreadyInOrder(CentralEntry* const* entries, uint32_t count, SortKey key, bool multiVolume) {
    if (key == SortKey::Name || key == SortKey::Extension || key == SortKey::Comment) return false;
    for (uint32_t i = 1; i < count; ++i)
        if (compareEntries(*entries[i - 1], *entries[i], key, multiVolume) >= 0) return false;
    return true;
}

}  // namespace

void sortEntries(CentralEntry** entries, uint32_t count, SortKey key, bool multiVolume) {
    // Archives mostly list their entries in the order they stand in: a sort of 200,000 entries would
    // otherwise cost more than testing them.
    if (alreadyInOrder(entries, count, key, multiVolume)) return;
    // The pre-shuffle breaks up already ordered input before the comparison sort, swapping each entry of
    // the second half with one of the first, picked by steps of a large prime.
    constexpr uint32_t SHUFFLE_STEP = 32749;
    uint32_t half = count / 2;
    uint32_t index = 0;
    for (uint32_t i = 0; i < half; ++i) {
        index = (index + SHUFFLE_STEP) % half;
        std::swap(entries[index], entries[half + i]);
    }
    // Heapsort: in place, and safe with comparisons that are not consistent (comments compared only over
    // the shorter length), which an archive can make.
    auto before = [key, multiVolume](const CentralEntry* a, const CentralEntry* b) {
        return compareEntries(*a, *b, key, multiVolume) < 0;
    };
    auto siftDown = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && before(entries[child], entries[child + 1])) ++child;
            if (!before(entries[root], entries[child])) return;
            std::swap(entries[root], entries[child]);
            root = child;
        }
    };
    for (uint32_t i = count / 2; i-- > 0;) siftDown(i, count);
    for (uint32_t end = count; end > 1; --end) {
        std::swap(entries[0], entries[end - 1]);
        siftDown(0, end - 1);
    }
}
