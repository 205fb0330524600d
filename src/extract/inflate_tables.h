#pragma once
// Huffman decoding tables of inflate: the table layout, the builder (usable at compile time, so the
// fixed-code tables are constant data) and the symbol meanings of deflate and deflate64.
//
// A code is looked up by the next TABLE_BITS input bits in a main table; a code longer than that
// continues in a subtable, indexed by the bits after the first TABLE_BITS. Each entry is 32 bits:
//   bits 0-7   bits to drop: code length plus extra bits (for a subtable link: the main table bits)
//   bits 8-11  code length at this level (for a subtable link: the subtable's index bits)
//   bits 12-28 value: literal byte, base length or distance, subtable start; for an exceptional entry
//              1 (end of block), 2 (a reserved symbol) or 0 (a bit pattern no code has)
//   bit 29     subtable link; bit 30 not a literal or a length/distance (end of block, link, invalid);
//   bit 31     literal
// An exceptional entry that is neither a link nor the end of block is a code the data must not use.
// Dropping an entry's low byte of bits, and subtracting the whole entry from a bit count whose low byte
// is the count, both take the code and its extra bits at once: the fast loop relies on that.
#include <algorithm>
#include <array>
#include <cstdint>

namespace inflate_tables {

constexpr uint32_t LITERAL = 1u << 31;
constexpr uint32_t EXCEPTIONAL = 1u << 30;
constexpr uint32_t SUBTABLE = 1u << 29;
constexpr unsigned VALUE_SHIFT = 12;
constexpr uint32_t VALUE_MASK = 0x1FFFF;
constexpr unsigned CODE_LENGTH_SHIFT = 8;
constexpr uint32_t DROP_MASK = 0xFF;
constexpr uint32_t CODE_LENGTH_MASK = 0xF;
constexpr uint32_t END_OF_BLOCK = EXCEPTIONAL | (1u << VALUE_SHIFT);
constexpr uint32_t RESERVED = EXCEPTIONAL | (2u << VALUE_SHIFT);
constexpr uint32_t INVALID = EXCEPTIONAL;

constexpr unsigned LITLEN_TABLE_BITS = 11;
constexpr unsigned DIST_TABLE_BITS = 8;
constexpr unsigned CODELEN_TABLE_BITS = 7;
constexpr unsigned MAX_CODE_LENGTH = 15;
constexpr unsigned LITLEN_SYMBOLS = 288;
constexpr unsigned DIST_SYMBOLS = 32;
constexpr unsigned CODELEN_SYMBOLS = 19;
// Extra bits after a code: lengths take up to 5 in deflate and 16 in deflate64 (symbol 285), distances up
// to 14 (codes 30 and 31 take 14, but only deflate64 has them; 28 and 29 take 13).
constexpr unsigned MAX_LENGTH_EXTRA_DEFLATE = 5;
constexpr unsigned MAX_LENGTH_EXTRA_DEFLATE64 = 16;
constexpr unsigned MAX_DIST_EXTRA = 14;

// Every subtable is at most 2^(15 - table bits) entries and serves at least one symbol. The bound is
// simple rather than tight: zlib's examples/enough.c counts the largest table any complete code needs
// ("enough 288 11 15": 2342 entries; "enough 32 8 15": 402; "enough 19 7 7": 128), and a lone code
// needs its main table and one subtable at most.
constexpr unsigned LITLEN_CAPACITY =
    (1u << LITLEN_TABLE_BITS) + LITLEN_SYMBOLS * (1u << (MAX_CODE_LENGTH - LITLEN_TABLE_BITS));
constexpr unsigned DIST_CAPACITY = (1u << DIST_TABLE_BITS) + DIST_SYMBOLS * (1u << (MAX_CODE_LENGTH - DIST_TABLE_BITS));
constexpr unsigned CODELEN_CAPACITY = 1u << CODELEN_TABLE_BITS;
static_assert(LITLEN_CAPACITY >= 2342 && DIST_CAPACITY >= 402 && CODELEN_CAPACITY >= 128);

constexpr uint32_t entryValue(uint32_t entry) { return (entry >> VALUE_SHIFT) & VALUE_MASK; }
constexpr unsigned dropCount(uint32_t entry) { return entry & DROP_MASK; }
constexpr unsigned codeLength(uint32_t entry) { return (entry >> CODE_LENGTH_SHIFT) & CODE_LENGTH_MASK; }

// The entry of a symbol whose code is `length` bits at this level: its meaning (value and extra bits)
// with the length added to both the code length and the bits to drop.
constexpr uint32_t codeEntry(uint32_t meaning, unsigned length) {
    return meaning + (length << CODE_LENGTH_SHIFT) + length;
}
// The main-table entry that sends codes longer than tableBits to a subtable of `bits` index bits.
constexpr uint32_t subtableLink(unsigned start, unsigned bits, unsigned tableBits) {
    return EXCEPTIONAL | SUBTABLE | (start << VALUE_SHIFT) | (bits << CODE_LENGTH_SHIFT) | tableBits;
}
// A bit pattern no code has; it carries the bits a code there would have taken (see buildTable).
constexpr uint32_t invalidEntry(unsigned bits) { return INVALID | bits; }

// What each symbol means, before its code length is added (value and the count of extra bits).
constexpr uint32_t meaning(uint32_t value, uint32_t extraBits) { return (value << VALUE_SHIFT) | extraBits; }

constexpr std::array<uint32_t, LITLEN_SYMBOLS> makeLitlenMeanings(bool deflate64) {
    constexpr uint16_t BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<uint32_t, LITLEN_SYMBOLS> m{};
    for (uint32_t s = 0; s < 256; ++s) m[s] = LITERAL | meaning(s, 0);
    m[256] = END_OF_BLOCK;
    for (uint32_t s = 257; s < 286; ++s) m[s] = meaning(BASE[s - 257], EXTRA[s - 257]);
    // Deflate64 turns the last length code into 3 plus 16 extra bits.
    if (deflate64) m[285] = meaning(3, MAX_LENGTH_EXTRA_DEFLATE64);
    m[286] = m[287] = RESERVED;
    return m;
}

constexpr std::array<uint32_t, DIST_SYMBOLS> makeDistMeanings(bool deflate64) {
    std::array<uint32_t, DIST_SYMBOLS> m{};
    uint32_t base = 1;
    for (uint32_t s = 0; s < 32; ++s) {
        uint32_t extra = s < 4 ? 0 : s / 2 - 1;
        m[s] = meaning(base, extra);
        base += 1u << extra;
    }
    // Codes 30 and 31 reach 32,769 and 49,153 back; only deflate64 has a window for them.
    if (!deflate64) m[30] = m[31] = RESERVED;
    return m;
}

constexpr auto LITLEN_DEFLATE = makeLitlenMeanings(false);
constexpr auto LITLEN_DEFLATE64 = makeLitlenMeanings(true);
constexpr auto DIST_DEFLATE = makeDistMeanings(false);
constexpr auto DIST_DEFLATE64 = makeDistMeanings(true);

constexpr std::array<uint32_t, CODELEN_SYMBOLS> makeCodelenMeanings() {
    std::array<uint32_t, CODELEN_SYMBOLS> m{};
    for (uint32_t s = 0; s < CODELEN_SYMBOLS; ++s) m[s] = meaning(s, 0);
    return m;
}
constexpr auto CODELEN_MEANINGS = makeCodelenMeanings();

constexpr std::array<uint8_t, 256> makeByteReversal() {
    std::array<uint8_t, 256> r{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) r[b] |= static_cast<uint8_t>(((b >> i) & 1u) << (7 - i));
    return r;
}
constexpr auto BYTE_REVERSAL = makeByteReversal();

// The low `length` (1 to 15) bits of `code` in reverse order: codes are sent most significant bit
// first while bits are taken least significant first.
constexpr uint32_t reverseBits(uint32_t code, unsigned length) {
    const uint32_t r16 = (uint32_t{BYTE_REVERSAL[code & 0xFF]} << 8) | BYTE_REVERSAL[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

// What buildTable made of a set of code lengths.
enum class CodeShape { Built, Incomplete, Overfull };

// Builds the table of a canonical code from its code lengths. A code whose lengths do not fill the
// code space exactly is refused as incomplete or over-full while more than one symbol has a length.
// A code of one symbol, of whatever length, or of none, is accepted: the bit patterns it leaves unused
// become invalid entries, which the data must not use (why a lone code may be longer than one bit:
// see the notes in inflate.cpp). An invalid entry carries the number of bits the longest code would
// have taken, so that a lookup past the end of the input can be told from a bad code.
constexpr CodeShape buildTable(const uint8_t* lengths, unsigned count, const uint32_t* meanings, uint32_t* table,
                               unsigned tableBits, unsigned capacity) {
    unsigned counts[MAX_CODE_LENGTH + 1] = {};
    for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    int left = 1;
    bool overfull = false;
    unsigned used = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) {
        left = left * 2 - static_cast<int>(counts[len]);
        if (left < 0) overfull = true;
        used += counts[len];
    }
    if (used > 1 && overfull) return CodeShape::Overfull;
    if (used > 1 && left != 0) return CodeShape::Incomplete;

    unsigned offsets[MAX_CODE_LENGTH + 2] = {};
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) offsets[len + 1] = offsets[len] + counts[len];
    uint16_t sorted[LITLEN_SYMBOLS] = {};
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    const unsigned mainSize = 1u << tableBits;
    if (used <= 1) {
        unsigned single = used == 1 ? lengths[sorted[0]] : 0;
        for (unsigned i = 0; i < mainSize; ++i) table[i] = invalidEntry(single);
        if (used == 0) return CodeShape::Built;
    }

    unsigned remaining[MAX_CODE_LENGTH + 1] = {};
    for (unsigned len = 0; len <= MAX_CODE_LENGTH; ++len) remaining[len] = counts[len];
    uint32_t code = 0;
    unsigned k = 0;
    // The main table is built by doubling: with all codes of up to `len` bits placed in its first
    // 2^len entries, those entries are copied once to fill the first 2^(len+1). Entries that belong to
    // longer codes get whatever the copy brings and are overwritten by those codes or their links.
    // This costs one store per code and a few block copies, which matters for small blocks.
    if (used > 1) table[0] = table[1] = invalidEntry(0);
    for (unsigned len = 1; len <= tableBits; ++len) {
        if (len > 1) std::copy_n(table, 1u << (len - 1), table + (1u << (len - 1)));
        for (; k < used && lengths[sorted[k]] == len; ++k) {
            table[reverseBits(code, len)] = codeEntry(meanings[sorted[k]], len);
            --remaining[len];
            ++code;
            if (k + 1 < used) code <<= lengths[sorted[k + 1]] - len;
        }
    }
    unsigned next = mainSize;
    uint32_t subPrefix = ~0u;
    unsigned subStart = 0, subBits = 0;
    // Codes longer than the main table's bits, in subtables.
    for (; k < used; ++k) {
        unsigned sym = sorted[k];
        unsigned len = lengths[sym];
        uint32_t rev = reverseBits(code, len);
        uint32_t prefix = rev & (mainSize - 1);
        if (prefix != subPrefix) {
            // Size the subtable for all codes that share this prefix: grow it until the codes of
            // the lengths seen so far fill it.
            unsigned bits = len - tableBits;
            int avail = 1 << bits;
            for (unsigned l = len;; ++l) {
                avail -= static_cast<int>(remaining[l]);
                if (avail <= 0 || l == MAX_CODE_LENGTH) break;
                ++bits;
                avail <<= 1;
            }
            // The capacity holds the subtables of every complete code; only an over-full one could need more,
            // and those are refused above. Kept as a guard for the table memory.
            if (next + (1u << bits) > capacity) return CodeShape::Overfull;
            subStart = next;
            subBits = bits;
            subPrefix = prefix;
            next += 1u << bits;
            for (unsigned j = 0; j < (1u << bits); ++j) table[subStart + j] = invalidEntry(bits);
            table[prefix] = subtableLink(subStart, bits, tableBits);
        }
        unsigned subLen = len - tableBits;
        uint32_t entry = codeEntry(meanings[sym], subLen);
        for (uint32_t j = rev >> tableBits; j < (1u << subBits); j += 1u << subLen) table[subStart + j] = entry;
        --remaining[len];
        ++code;
        if (k + 1 < used) code <<= lengths[sorted[k + 1]] - len;
    }
    return CodeShape::Built;
}

struct FixedTables {
    std::array<uint32_t, 1u << LITLEN_TABLE_BITS> litlen{};
    std::array<uint32_t, 1u << DIST_TABLE_BITS> dist{};
};

constexpr FixedTables makeFixedTables(bool deflate64) {
    FixedTables t{};
    uint8_t lengths[LITLEN_SYMBOLS] = {};
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    buildTable(lengths, LITLEN_SYMBOLS, (deflate64 ? LITLEN_DEFLATE64 : LITLEN_DEFLATE).data(), t.litlen.data(),
               LITLEN_TABLE_BITS, static_cast<unsigned>(t.litlen.size()));
    for (unsigned s = 0; s < DIST_SYMBOLS; ++s) lengths[s] = 5;
    buildTable(lengths, DIST_SYMBOLS, (deflate64 ? DIST_DEFLATE64 : DIST_DEFLATE).data(), t.dist.data(),
               DIST_TABLE_BITS, static_cast<unsigned>(t.dist.size()));
    return t;
}

}  // namespace inflate_tables

// Tables of the dynamic block in hand, allocated once with the Inflater.
struct InflateTables {
    uint32_t litlen[inflate_tables::LITLEN_CAPACITY];
    uint32_t dist[inflate_tables::DIST_CAPACITY];
    uint32_t codelen[inflate_tables::CODELEN_CAPACITY];
    uint8_t lengths[inflate_tables::LITLEN_SYMBOLS + inflate_tables::DIST_SYMBOLS];
};
