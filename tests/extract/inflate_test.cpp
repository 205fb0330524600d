#include "extract/inflate.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include "support/deflate_writer.h"
#include "support/raw_deflate.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds a compressed stream and records everything the inflater does with it.
class RecordingIo : public InflateIo {
public:
    explicit RecordingIo(Bytes input, size_t maxRead = SIZE_MAX) : input_(std::move(input)), maxRead_(maxRead) {}
    uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) override {
        requests.push_back(wanted);
        size_t n = std::min({static_cast<size_t>(wanted), input_.size() - pos_, maxRead_});
        std::copy_n(input_.begin() + static_cast<ptrdiff_t>(pos_), n, buffer);
        pos_ += n;
        return static_cast<uint32_t>(n);
    }
    void writeEntryData(const uint8_t* data, uint32_t count) override {
        pieces.push_back(count);
        output.insert(output.end(), data, data + count);
    }
    std::vector<uint32_t> requests;
    std::vector<uint32_t> pieces;
    Bytes output;

private:
    Bytes input_;
    size_t pos_ = 0;
    size_t maxRead_;
};

Bytes randomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes textBytes(size_t size, unsigned seed) {
    static const char* const WORDS[] = {"the ",      "archive ",    "entry ", "window ",  "deflate ", "of ",
                                        "and ",      "compressed ", "data ",  "a ",       "is ",      "to ",
                                        "in ",       "block ",      "\r\n",   "Huffman ", "code ",    "length ",
                                        "distance ", "stored ",     "{ }",    "0x1F "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += WORDS[rng() % std::size(WORDS)];
    return Bytes(s.begin(), s.begin() + static_cast<ptrdiff_t>(size));
}

// Checks the decoded bytes and the shape of the calls: reads of 65,520 bytes, pieces of 65,536
// bytes, then the remainder once (an empty remainder is passed as a zero-length piece).
void expectDecodes(const Bytes& stream, const Bytes& expected, bool isDeflate = true, size_t maxRead = SIZE_MAX) {
    auto inflater = Inflater::create();
    ASSERT_TRUE(inflater);
    RecordingIo io(stream, maxRead);
    ASSERT_EQ(inflater->inflateEntry(io, isDeflate), 0);
    ASSERT_EQ(io.output.size(), expected.size());
    EXPECT_TRUE(io.output == expected);
    for (uint32_t r : io.requests) EXPECT_EQ(r, 65520u);
    ASSERT_FALSE(io.pieces.empty());
    EXPECT_EQ(io.pieces.size(), expected.size() / 65536 + 1);
    for (size_t i = 0; i + 1 < io.pieces.size(); ++i) EXPECT_EQ(io.pieces[i], 65536u);
    EXPECT_EQ(io.pieces.back(), expected.size() % 65536);
}

struct RoundTrip {
    const char* name;
    int level;
    int strategy;
};

const RoundTrip ROUND_TRIPS[] = {
    {"level0", 0, Z_DEFAULT_STRATEGY},
    {"level1", 1, Z_DEFAULT_STRATEGY},
    {"level2", 2, Z_DEFAULT_STRATEGY},
    {"level3", 3, Z_DEFAULT_STRATEGY},
    {"level4", 4, Z_DEFAULT_STRATEGY},
    {"level5", 5, Z_DEFAULT_STRATEGY},
    {"level6", 6, Z_DEFAULT_STRATEGY},
    {"level7", 7, Z_DEFAULT_STRATEGY},
    {"level8", 8, Z_DEFAULT_STRATEGY},
    {"level9", 9, Z_DEFAULT_STRATEGY},
    {"filtered1", 1, Z_FILTERED},
    {"filtered9", 9, Z_FILTERED},
    {"huffman1", 1, Z_HUFFMAN_ONLY},
    {"huffman9", 9, Z_HUFFMAN_ONLY},
    {"rle1", 1, Z_RLE},
    {"rle9", 9, Z_RLE},
    {"fixed1", 1, Z_FIXED},
    {"fixed9", 9, Z_FIXED},
};

class InflateRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(InflateRoundTrip, MatchesZlibForTextRandomAndMixedDataAcrossWindowSizes) {
    const RoundTrip& rt = GetParam();
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
        Bytes text = textBytes(size, 7);
        Bytes random = randomBytes(size, 11);
        Bytes mixed = textBytes(size, 13);
        for (size_t i = 0; i < size; i += 4096)
            std::copy_n(random.begin() + static_cast<ptrdiff_t>(i), std::min<size_t>(1024, size - i),
                        mixed.begin() + static_cast<ptrdiff_t>(i));
        for (const Bytes* data : {&text, &random, &mixed}) {
            SCOPED_TRACE(testing::Message() << rt.name << " size " << size << " kind "
                                            << (data == &text     ? "text"
                                                : data == &random ? "random"
                                                                  : "mixed"));
            expectDecodes(rawDeflate(*data, rt.level, rt.strategy), *data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, InflateRoundTrip, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, DecodesSeveralMegabytes) {
    Bytes text = textBytes(3 << 20, 21);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        expectDecodes(rawDeflate(text, level, Z_DEFAULT_STRATEGY), text);
    }
}

// Input handed over in short reads exercises every refill point of the bit reader.
TEST(Inflate, DecodesInputGivenInShortReads) {
    Bytes data = textBytes(200000, 5);
    for (int level : {0, 1, 9}) {
        Bytes stream = rawDeflate(data, level, Z_DEFAULT_STRATEGY);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{33}, size_t{4093}}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " chunk " << chunk);
            expectDecodes(stream, data, true, chunk);
        }
    }
}

TEST(Inflate, NoInputPassesNothingAndTrailingBytesAreIgnored) {
    auto inflater = Inflater::create();
    RecordingIo empty(Bytes{});
    EXPECT_EQ(inflater->inflateEntry(empty, true), 0);
    EXPECT_TRUE(empty.pieces.empty());
    EXPECT_EQ(empty.requests.size(), 1u);

    Bytes data = textBytes(1000, 3);
    Bytes stream = rawDeflate(data, 6, Z_DEFAULT_STRATEGY);
    stream.insert(stream.end(), {0xFF, 0xFF, 0x00, 0x12});
    expectDecodes(stream, data);
}

std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    unsigned count[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block header. The code-length code gives symbols 0-12 four bits and 13-18 five bits;
// `ops` are code-length symbols with the value of their extra bits.
struct DynamicHeader {
    unsigned hlit, hdist;
    std::vector<std::pair<unsigned, unsigned>> ops;
};

std::vector<uint8_t> codelenLengths() {
    std::vector<uint8_t> l(19, 4);
    for (unsigned s = 13; s < 19; ++s) l[s] = 5;
    return l;
}

void writeHeader(BitWriter& w, const DynamicHeader& h) {
    static const unsigned ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    auto lengths = codelenLengths();
    auto codes = canonicalCodes(lengths);
    w.bits(h.hlit - 257, 5);
    w.bits(h.hdist - 1, 5);
    w.bits(19 - 4, 4);
    for (unsigned s : ORDER) w.bits(lengths[s], 3);
    for (auto [sym, extra] : h.ops) {
        w.code(codes[sym], lengths[sym]);
        if (sym == 16) w.bits(extra, 2);
        if (sym == 17) w.bits(extra, 3);
        if (sym == 18) w.bits(extra, 7);
    }
}

// Code-length operations that give each symbol the listed length, one operation per symbol.
std::vector<std::pair<unsigned, unsigned>> plainOps(const std::vector<uint8_t>& lengths) {
    std::vector<std::pair<unsigned, unsigned>> ops;
    for (uint8_t l : lengths) ops.push_back({l, 0});
    return ops;
}

int inflateBits(const Bytes& stream, bool isDeflate = true, Bytes* output = nullptr) {
    auto inflater = Inflater::create();
    RecordingIo io(stream);
    int r = inflater->inflateEntry(io, isDeflate);
    if (output) *output = io.output;
    return r;
}

// Which check refused the stream.
InflateFault faultOf(const Bytes& stream, bool isDeflate = true) {
    auto inflater = Inflater::create();
    RecordingIo io(stream);
    inflater->inflateEntry(io, isDeflate);
    return inflater->lastFault();
}

// Literal/length lengths with 'a', 'b', end of block and length symbol 257 at two bits each.
std::vector<uint8_t> fourSymbolLitlen() {
    std::vector<uint8_t> l(258, 0);
    l['a'] = l['b'] = l[256] = l[257] = 2;
    return l;
}

TEST(Inflate, SingleCodeDistanceTreeIsAccepted) {
    auto litlen = fourSymbolLitlen();
    std::vector<uint8_t> dist = {1};  // one distance code of length 1: distance 1
    std::vector<uint8_t> all = litlen;
    all.insert(all.end(), dist.begin(), dist.end());
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeHeader(w, {258, 1, plainOps(all)});
    auto codes = canonicalCodes(litlen);
    w.code(codes['a'], 2);
    w.code(codes['b'], 2);
    w.code(codes[257], 2);  // length 3
    w.code(0, 1);           // distance code 0
    w.code(codes[256], 2);
    Bytes out;
    ASSERT_EQ(inflateBits(w.finish(), true, &out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abbbb");

    // The other one-bit pattern of that code is no code at all.
    BitWriter bad;
    bad.bits(1, 1);
    bad.bits(2, 2);
    writeHeader(bad, {258, 1, plainOps(all)});
    bad.code(codes[257], 2);
    bad.code(1, 1);
    bad.code(codes[256], 2);
    EXPECT_EQ(inflateBits(bad.finish()), INFLATE_BAD_TABLE);
    EXPECT_EQ(faultOf(bad.finish()), InflateFault::UnusedCode);
}

// A code of one symbol is accepted whatever its length, as a code of one bit is: the symbol is the
// all-zero pattern of that length and every other pattern is an unused code (zlib and libdeflate refuse
// a lone code longer than one bit; see the notes in inflate.cpp for why this decoder takes it).
TEST(Inflate, ALoneCodeOfAnyLengthIsAccepted) {
    auto litlen = fourSymbolLitlen();
    auto codes = canonicalCodes(litlen);
    for (unsigned length : {1u, 2u, 5u, 8u, 9u, 15u}) {  // around the distance table's eight bits
        SCOPED_TRACE(testing::Message() << "lone distance code of " << length << " bits");
        std::vector<uint8_t> all = litlen;
        all.push_back(static_cast<uint8_t>(length));
        auto block = [&](uint32_t distanceCode) {
            BitWriter w;
            w.bits(1, 1);
            w.bits(2, 2);
            writeHeader(w, {258, 1, plainOps(all)});
            w.code(codes['a'], 2);
            w.code(codes['b'], 2);
            w.code(codes[257], 2);  // length 3
            w.code(distanceCode, length);
            w.code(codes[256], 2);
            for (int i = 0; i < 8; ++i) w.byte(0);  // so that the end of input is not the cause
            return w.finish();
        };
        Bytes out;
        ASSERT_EQ(inflateBits(block(0), true, &out), 0);
        EXPECT_EQ(std::string(out.begin(), out.end()), "abbbb");
        EXPECT_EQ(inflateBits(block(1u << (length - 1))), INFLATE_BAD_TABLE);
        EXPECT_EQ(faultOf(block(1u << (length - 1))), InflateFault::UnusedCode);
    }
    for (unsigned length : {1u, 3u, 11u, 12u, 15u}) {  // around the literal/length table's eleven bits
        SCOPED_TRACE(testing::Message() << "lone literal/length code of " << length << " bits");
        // A block that holds nothing but its end, then a fixed block with one literal.
        std::vector<uint8_t> onlyEnd(257, 0);
        onlyEnd[256] = static_cast<uint8_t>(length);
        onlyEnd.push_back(0);  // no distance code at all
        BitWriter w;
        w.bits(0, 1);
        w.bits(2, 2);
        writeHeader(w, {257, 1, plainOps(onlyEnd)});
        w.code(0, length);
        w.bits(1, 1);
        w.bits(1, 2);
        fixedLiteral(w, 'z');
        fixedLiteral(w, 256);
        Bytes out;
        ASSERT_EQ(inflateBits(w.finish(), true, &out), 0);
        EXPECT_EQ(out, Bytes{'z'});
    }
}

struct BadHeader {
    const char* name;
    DynamicHeader header;
    InflateFault fault;
};

std::vector<BadHeader> badHeaders() {
    std::vector<BadHeader> cases;
    auto litlen = fourSymbolLitlen();
    std::vector<uint8_t> incomplete = litlen;
    incomplete[257] = 0;  // three two-bit codes leave a quarter unused
    incomplete.push_back(1);
    cases.push_back({"IncompleteLiteralCode", {258, 1, plainOps(incomplete)}, InflateFault::IncompleteCode});
    std::vector<uint8_t> overfull = litlen;
    overfull['c'] = 2;  // five two-bit codes
    overfull.push_back(1);
    cases.push_back({"OverfullLiteralCode", {258, 1, plainOps(overfull)}, InflateFault::OverfullCode});
    std::vector<uint8_t> badDist = litlen;
    badDist.push_back(1);
    badDist.push_back(1);
    badDist.push_back(1);  // three one-bit distance codes
    cases.push_back({"OverfullDistanceCode", {258, 3, plainOps(badDist)}, InflateFault::OverfullCode});
    auto ops = plainOps(litlen);
    ops.push_back({16, 0});  // three more lengths where only one is left
    cases.push_back({"RepeatPastTheCount", {258, 1, ops}, InflateFault::RunPastLengthCount});
    ops = plainOps(litlen);
    ops.push_back({18, 0});  // eleven zeros where only one is left
    cases.push_back({"ZeroRunPastTheCount", {258, 1, ops}, InflateFault::RunPastLengthCount});
    ops = {{16, 0}};
    cases.push_back({"RepeatFirst", {257, 1, ops}, InflateFault::RepeatWithoutLength});
    return cases;
}

TEST(Inflate, BadDynamicHeadersAreBadTables) {
    for (const auto& c : badHeaders()) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        writeHeader(w, c.header);
        for (int i = 0; i < 8; ++i) w.byte(0);  // room for a block, so that the end of input is not the cause
        EXPECT_EQ(inflateBits(w.finish()), INFLATE_BAD_TABLE);
        EXPECT_EQ(faultOf(w.finish()), c.fault);
    }
}

TEST(Inflate, IncompleteCodeLengthCodeIsABadTable) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(0, 4);
    w.bits(1, 3);  // symbol 16: one bit
    w.bits(2, 3);  // symbol 17: two bits, leaving a quarter unused
    w.bits(0, 3);
    w.bits(0, 3);
    for (int i = 0; i < 8; ++i) w.byte(0);
    EXPECT_EQ(inflateBits(w.finish()), INFLATE_BAD_TABLE);
    EXPECT_EQ(faultOf(w.finish()), InflateFault::IncompleteCode);
}

TEST(Inflate, StoredBlockLengthMustMatchItsComplement) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.alignToByte();
    w.bits(3, 16);
    w.bits(0xFFFC ^ 1, 16);
    for (char c : std::string("abc")) w.byte(static_cast<uint8_t>(c));
    EXPECT_EQ(inflateBits(w.finish()), INFLATE_BAD_TABLE);
    EXPECT_EQ(faultOf(w.finish()), InflateFault::StoredLengthMismatch);
}

TEST(Inflate, BlockTypeThreeIsABadBlockType) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    w.bits(0, 16);
    EXPECT_EQ(inflateBits(w.finish()), INFLATE_BAD_BLOCK_TYPE);
    EXPECT_EQ(faultOf(w.finish()), InflateFault::BadBlockType);
}

TEST(Inflate, CodesThatDeflateDoesNotHaveAreBadTables) {
    // Distance codes 30 and 31 exist only in deflate64.
    for (unsigned distSymbol : {30u, 31u}) {
        const Bytes stream = FixedBlock().literal('x').match(257, 0, 0, distSymbol, 14, 0).finish();
        EXPECT_EQ(inflateBits(stream, true), INFLATE_BAD_TABLE);
        EXPECT_EQ(faultOf(stream, true), InflateFault::ReservedSymbol);
    }
    // Literal/length symbols 286 and 287 exist in neither.
    for (bool isDeflate : {true, false})
        for (unsigned symbol : {286u, 287u}) {
            const Bytes stream = FixedBlock().literal(symbol).literal(0).literal(0).finish();
            EXPECT_EQ(inflateBits(stream, isDeflate), INFLATE_BAD_TABLE);
            EXPECT_EQ(faultOf(stream, isDeflate), InflateFault::ReservedSymbol);
        }
    // Symbol 286 with a 15-bit code, which the decoder looks up through a subtable, first in a stream long
    // enough for the fast loop: 'a' to 'n' have codes of 1 to 14 bits, end of block and 286 15 bits each.
    std::vector<uint8_t> litlen(287, 0);
    for (unsigned i = 0; i < 14; ++i) litlen['a' + i] = static_cast<uint8_t>(i + 1);
    litlen[256] = litlen[286] = 15;
    std::vector<uint8_t> all = litlen;
    all.push_back(0);  // no distance code
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeHeader(w, {287, 1, plainOps(all)});
    const auto codes = canonicalCodes(litlen);
    w.code(codes[286], 15);
    for (int i = 0; i < 400; ++i) w.code(codes['a'], 1);
    w.code(codes[256], 15);
    const Bytes stream = w.finish();
    EXPECT_EQ(inflateBits(stream), INFLATE_BAD_TABLE);
    EXPECT_EQ(faultOf(stream), InflateFault::ReservedSymbol);
}

// The deflate code of a match length (3-258) or distance (1-32,768): symbol, extra bits, their value.
struct MatchCode {
    unsigned symbol, extraBits;
    uint32_t extra;
};

MatchCode lengthCode(uint32_t length) {
    static const uint16_t BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned i = 28;
    while (BASE[i] > length) --i;
    return {257 + i, EXTRA[i], length - BASE[i]};
}

MatchCode distanceCode(uint32_t distance) {
    uint32_t base = 1;
    for (unsigned s = 0;; ++s) {
        const unsigned extra = s < 4 ? 0 : s / 2 - 1;
        if (distance < base + (1u << extra)) return {s, extra, distance - base};
        base += 1u << extra;
    }
}

TEST(Inflate, OverlappingMatchesOfEveryShortDistanceRepeatTheirPeriod) {
    // 48 different literals, then for each distance 1 to 48 matches of lengths around the copy
    // widths (8, 16, 32, 40 bytes), each checked against a byte-by-byte copy.
    FixedBlock block;
    Bytes expected;
    for (unsigned i = 0; i < 48; ++i) {
        block.literal(0x30 + i);
        expected.push_back(static_cast<uint8_t>(0x30 + i));
    }
    for (uint32_t distance = 1; distance <= 48; ++distance) {
        for (uint32_t length :
             {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 39u, 40u, 41u, 47u, 48u, 49u, 65u, 130u, 258u}) {
            const MatchCode l = lengthCode(length), d = distanceCode(distance);
            block.match(l.symbol, l.extraBits, l.extra, d.symbol, d.extraBits, d.extra);
            for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        }
        block.literal(distance);  // a byte that breaks the period before the next distance
        expected.push_back(static_cast<uint8_t>(distance));
    }
    const Bytes stream = block.finish();
    expectDecodes(stream, expected);
    expectDecodes(stream, expected, true, 5);
}

TEST(Inflate, LengthSymbol285AndFarDistancesOfDeflate64) {
    Bytes out;
    // Symbol 285 is 258 under deflate, 3 plus 16 extra bits under deflate64.
    ASSERT_EQ(inflateBits(FixedBlock().literal('x').match(285, 0, 0, 0, 0, 0).finish(), true, &out), 0);
    EXPECT_EQ(out, Bytes(259, 'x'));
    ASSERT_EQ(inflateBits(FixedBlock().literal('x').match(285, 16, 60000 - 3, 0, 0, 0).finish(), false, &out), 0);
    EXPECT_EQ(out, Bytes(60001, 'x'));
    ASSERT_EQ(inflateBits(FixedBlock().literal('x').match(285, 16, 65535, 0, 0, 0).finish(), false, &out), 0);
    EXPECT_EQ(out, Bytes(65539, 'x'));

    // After 50,000 stored bytes: a match of 1,000 bytes 49,990 back (code 31), one of 300 bytes
    // 40,000 back (code 30) and one of 258 bytes 65,536 back, the farthest there is.
    Bytes data = randomBytes(50000, 8);
    BitWriter w;
    storedBlock(w, data.data(), 50000, false);
    Bytes stream = w.finish();
    Bytes block = FixedBlock()
                      .match(285, 16, 1000 - 3, 31, 14, 49990 - 49153)
                      .match(285, 16, 300 - 3, 30, 14, 40000 - 32769)
                      .match(285, 16, 258 - 3, 31, 14, 65536 - 49153)
                      .finish();
    stream.insert(stream.end(), block.begin(), block.end());
    Bytes expected = data;
    for (auto [length, distance] : {std::pair{1000u, 49990u}, std::pair{300u, 40000u}, std::pair{258u, 65536u}})
        for (uint32_t i = 0; i < length; ++i)
            expected.push_back(distance <= expected.size() ? expected[expected.size() - distance] : 0);
    expectDecodes(stream, expected, false);
    expectDecodes(stream, expected, false, 3);
}

// Each entry starts writing at the window's start, so a match reaching before the entry's first
// byte reads window position (offset - distance) modulo 65,536, as earlier entries left it; a new
// inflater's window is zero.
TEST(Inflate, MatchesBeforeTheEntryStartReadTheWindowLeftBehind) {
    auto inflater = Inflater::create();
    Bytes probe = FixedBlock()
                      .literal('x')
                      .match(257, 0, 0, 6, 2, 1)                // 3 bytes, 10 back
                      .match(257, 0, 0, 31, 14, 65036 - 49153)  // 3 bytes, 65,036 back
                      .finish();
    RecordingIo fresh(probe);
    ASSERT_EQ(inflater->inflateEntry(fresh, false), 0);
    EXPECT_EQ(fresh.output, (Bytes{'x', 0, 0, 0, 0, 0, 0}));

    Bytes first = textBytes(100000, 9);
    Bytes second = randomBytes(1000, 10);
    RecordingIo io1(rawDeflate(first, 6, Z_DEFAULT_STRATEGY));
    ASSERT_EQ(inflater->inflateEntry(io1, true), 0);
    RecordingIo io2(rawDeflate(second, 6, Z_DEFAULT_STRATEGY));
    ASSERT_EQ(inflater->inflateEntry(io2, true), 0);
    RecordingIo io3(probe);
    ASSERT_EQ(inflater->inflateEntry(io3, false), 0);
    Bytes expected = {'x', first[65527], first[65528], first[65529], second[504], second[505], second[506]};
    EXPECT_EQ(io3.output, expected);
}

TEST(Inflate, EveryCutInsideTheStreamIsAnUnexpectedEnd) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        Bytes data = textBytes(3000, 17);
        Bytes stream = rawDeflate(data, 9, strategy);
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes cutStream(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
            EXPECT_EQ(inflateBits(cutStream), INFLATE_UNEXPECTED_END);
            EXPECT_EQ(faultOf(cutStream), InflateFault::InputEnd);
        }
    }
    // A stored block cut short.
    Bytes data = randomBytes(1000, 1);
    Bytes stream = rawDeflate(data, 0, Z_DEFAULT_STRATEGY);
    stream.resize(stream.size() - 10);
    EXPECT_EQ(inflateBits(stream), INFLATE_UNEXPECTED_END);
}

TEST(Inflate, ErrorDropsOnlyTheWindowInProgress) {
    // Two stored blocks of 40,000 bytes fill the first window and part of the second; block type 3 follows.
    Bytes data = randomBytes(80000, 4);
    BitWriter w;
    for (int b = 0; b < 2; ++b) {
        w.bits(0, 1);
        w.bits(0, 2);
        w.alignToByte();
        w.bits(40000, 16);
        w.bits(~40000u & 0xFFFF, 16);
        for (int i = 0; i < 40000; ++i) w.byte(data[static_cast<size_t>(b * 40000 + i)]);
    }
    w.bits(1, 1);
    w.bits(3, 2);
    auto inflater = Inflater::create();
    RecordingIo io(w.finish());
    EXPECT_EQ(inflater->inflateEntry(io, true), INFLATE_BAD_BLOCK_TYPE);
    ASSERT_EQ(io.pieces, std::vector<uint32_t>{65536});
    EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), data.begin()));
}

// The fast loop writes a few bytes past the end of a window before it looks again; a block that ends
// there, or a bad code found there, must still leave the full window passed and the rest kept in order.
// Found by fuzzing: the final piece was then longer than a window, which wrecked the kept window, and a
// stored block that followed was copied past the end of the window buffer.
TEST(Inflate, ABlockEndingJustPastAWindowEnd) {
    constexpr size_t SPAN_END = 4 * 65536;  // where the window buffer starts over
    // A fixed-code block: 'a', then matches at distance 1 up to one byte before the end, then "bc" cross it.
    auto crossing = [](BitWriter& w, bool final) {
        w.bits(final ? 1 : 0, 1);
        w.bits(1, 2);
        fixedLiteral(w, 'a');
        size_t written = 1;
        while (SPAN_END - 1 - written >= 258 + 3) {
            fixedLiteral(w, 285);  // length 258
            w.code(0, 5);          // distance 1
            written += 258;
        }
        ASSERT_EQ(SPAN_END - 1 - written, 14u);
        fixedLiteral(w, 266);  // length 13 + 1
        w.bits(1, 1);
        w.code(0, 5);
        fixedLiteral(w, 'b');
        fixedLiteral(w, 'c');
    };
    Bytes expected(SPAN_END - 1, 'a');
    expected.push_back('b');
    expected.push_back('c');
    {
        SCOPED_TRACE("a stored block follows");
        BitWriter w;
        crossing(w, false);
        fixedLiteral(w, 256);
        Bytes stored = randomBytes(1000, 8);
        storedBlock(w, stored.data(), 1000, true);
        Bytes all = expected;
        all.insert(all.end(), stored.begin(), stored.end());
        expectDecodes(w.finish(), all);
    }
    {
        SCOPED_TRACE("the stream ends, with bytes after it");
        BitWriter w;
        crossing(w, true);
        fixedLiteral(w, 256);
        Bytes stream = w.finish();
        stream.resize(stream.size() + 64, 0xA5);
        expectDecodes(stream, expected);
    }
    {
        SCOPED_TRACE("a code deflate does not have");
        BitWriter w;
        crossing(w, true);
        fixedLiteral(w, 286);
        Bytes stream = w.finish();
        stream.resize(stream.size() + 64, 0);
        auto inflater = Inflater::create();
        RecordingIo io(stream);
        EXPECT_EQ(inflater->inflateEntry(io, true), INFLATE_BAD_TABLE);
        // The window that was full when the bad code came is passed; the one in progress is dropped.
        EXPECT_EQ(io.pieces, std::vector<uint32_t>(4, 65536u));
        EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), expected.begin()));
        // The window left for the next entry ends with that full window: a match at distance 1 before the
        // next entry's start repeats its last byte.
        RecordingIo next(FixedBlock().match(257, 0, 0, 0, 0, 0).finish());
        EXPECT_EQ(inflater->inflateEntry(next, true), 0);
        EXPECT_EQ(next.output, Bytes(3, 'b'));
    }
}

// Damaged and random streams end with a result and never touch memory outside the buffers (the
// sanitizer build checks the latter); whatever is passed comes in whole windows first.
TEST(Inflate, DamagedStreamsEndCleanly) {
    Bytes data = textBytes(150000, 23);
    const Bytes streams[] = {rawDeflate(data, 6, Z_DEFAULT_STRATEGY), rawDeflate(data, 1, Z_FIXED),
                             randomBytes(70000, 2)};
    std::mt19937 rng(99);
    auto inflater = Inflater::create();
    for (int round = 0; round < 120; ++round) {
        Bytes damaged = streams[round % 3];
        for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        for (bool isDeflate : {true, false}) {
            RecordingIo io(damaged, round % 2 ? 5000 : SIZE_MAX);
            const int r = inflater->inflateEntry(io, isDeflate);
            EXPECT_TRUE(r == 0 || r == INFLATE_BAD_TABLE || r == INFLATE_BAD_BLOCK_TYPE || r == INFLATE_UNEXPECTED_END)
                << r;
            for (size_t i = 0; i + (r == 0 ? 1 : 0) < io.pieces.size(); ++i) EXPECT_EQ(io.pieces[i], 65536u);
        }
    }
}

// A sink that holds `size` bytes, as an entry of that stated size does, and counts what it is given.
class SizedSink : public InflateIo {
public:
    SizedSink(const Bytes& input, uint64_t size) : input_(input), size_(size) {}
    uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) override {
        size_t n = std::min(static_cast<size_t>(wanted), input_.size() - pos_);
        std::copy_n(input_.begin() + static_cast<ptrdiff_t>(pos_), n, buffer);
        pos_ += n;
        if (n != 0) ++reads;
        return static_cast<uint32_t>(n);
    }
    void writeEntryData(const uint8_t*, uint32_t count) override {
        passed += count;
        ++pieces;
    }
    bool outputOverrun() const override { return passed > size_; }
    size_t reads = 0, pieces = 0;
    uint64_t passed = 0;

private:
    const Bytes& input_;
    size_t pos_ = 0;
    uint64_t size_;
};

// Streams far larger in output than the entry's size: decoding stops at the first window past that size,
// without asking for more input. Decoded to the end, the deflate64 stream would give 6.5 GB.
TEST(Inflate, DecodingStopsOnceTheSinkHasMoreThanTheEntryHolds) {
    // Forty stored blocks of 65,535 bytes, none of them final.
    BitWriter stored;
    for (int b = 0; b < 40; ++b) {
        stored.bits(0, 3);
        stored.alignToByte();
        stored.bits(0xFFFF, 16);
        stored.bits(0, 16);
        for (int i = 0; i < 65535; ++i) stored.byte(static_cast<uint8_t>(i));
    }
    // A dynamic deflate64 block of 100,000 matches of 65,538 bytes, one back, 18 bits each: the longest
    // length symbol and the single distance code of one bit.
    std::vector<uint8_t> lengths(286, 0);
    lengths[256] = lengths[285] = 1;
    lengths.push_back(1);
    BitWriter far;
    far.bits(1, 1);
    far.bits(2, 2);
    writeHeader(far, {286, 1, plainOps(lengths)});
    for (int i = 0; i < 100000; ++i) {
        far.code(1, 1);
        far.bits(65535, 16);
        far.code(0, 1);
    }
    struct Case {
        const char* name;
        Bytes stream;
        bool isDeflate;
    } cases[] = {{"stored blocks", stored.finish(), true}, {"deflate64 matches", far.finish(), false}};
    auto inflater = Inflater::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedSink sink(c.stream, 1000);
        EXPECT_EQ(inflater->inflateEntry(sink, c.isDeflate), 0);
        EXPECT_EQ(sink.pieces, 1u);
        EXPECT_EQ(sink.passed, 65536u);
        EXPECT_LE(sink.reads, 2u);
    }
    // A sink that holds exactly what the stream gives sees no overrun: the stream is decoded to its end.
    Bytes data = textBytes(200000, 5);
    Bytes stream = rawDeflate(data, 6, Z_DEFAULT_STRATEGY);
    SizedSink exact(stream, data.size());
    EXPECT_EQ(inflater->inflateEntry(exact, true), 0);
    EXPECT_EQ(exact.passed, data.size());
    EXPECT_EQ(exact.pieces, data.size() / 65536 + 1);
}

// Deflate64 streams made by 7-Zip, and the same data deflated by Info-ZIP zip; see fixtures/deflate64/README.md.
using zipfx::le;
using namespace zip_format;

// The raw compressed data of the first entry of a ZIP file and its method.
Bytes firstEntryData(const Bytes& zip, unsigned& method) {
    EXPECT_GE(zip.size(), LOCAL_HEADER_SIZE);
    EXPECT_EQ(le(zip, 0, 4), zipSignature(LOCAL_HEADER_KIND));
    method = le(zip, LOC_METHOD, 2);
    uint32_t compressed = le(zip, LOC_COMPRESSED, 4);
    size_t start = LOC_NAME + le(zip, LOC_NAME_LENGTH, 2) + le(zip, LOC_EXTRA_LENGTH, 2);
    EXPECT_LE(start + compressed, zip.size());
    return Bytes(zip.begin() + static_cast<ptrdiff_t>(start), zip.begin() + static_cast<ptrdiff_t>(start + compressed));
}

const char* const FIXTURES[] = {"repeats.bin", "text.txt"};

TEST(Inflate, Deflate64StreamsMadeBy7Zip) {
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        std::string dir = std::string(TAVRO_FIXTURES_DIR) + "/deflate64/";
        Bytes expected = readBytes(dir + name);
        ASSERT_FALSE(expected.empty());
        unsigned method = 0;
        Bytes stream = firstEntryData(readBytes(dir + name + ".zip"), method);
        ASSERT_EQ(method, 9u);
        expectDecodes(stream, expected, false);
        expectDecodes(stream, expected, false, 5);
    }
}

TEST(Inflate, SameDataDeflatedByInfoZip) {
    char tmpl[] = "/tmp/tavro-inflate-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string tmp = tmpl;
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        std::string source = std::string(TAVRO_FIXTURES_DIR) + "/deflate64/" + name;
        std::string zipPath = tmp + "/" + name + ".zip";
        std::string cmd = "zip -q -X -j -9 '" + zipPath + "' '" + source + "' </dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        unsigned method = 0;
        Bytes stream = firstEntryData(readBytes(zipPath), method);
        ASSERT_EQ(method, 8u);
        expectDecodes(stream, readBytes(source), true);
        std::remove(zipPath.c_str());
    }
    rmdir(tmp.c_str());
}

}  // namespace
