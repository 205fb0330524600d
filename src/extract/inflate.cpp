// Inflate: the decoder of deflate streams (RFC 1951) and of their deflate64 variant.
//
// Format notes. A stream is a run of blocks, each starting with a "final" bit and two bits of type:
// 0 stored (byte-aligned 16-bit length, its complement, then the bytes as they are), 1 fixed codes,
// 2 dynamic codes (a header of code lengths, themselves coded), 3 reserved. Huffman-coded blocks hold
// literals, the end of block and length/distance pairs that copy earlier output. Bits are taken from
// the least significant end of each byte; Huffman codes are sent most significant bit first.
//
// Deflate64 (method 9) changes three things: the window is 65,536 bytes instead of 32,768; length
// symbol 285 means 3 plus 16 extra bits (up to 65,538) instead of 258; and distance codes 30 and 31,
// reserved in deflate, reach 32,769 and 49,153 back with 14 extra bits. Everything else is the same.
// Both share one window of 65,536 bytes here.
//
// Incomplete codes. A code whose lengths leave bit patterns unused is refused when it has two or more
// symbols. A code of one symbol is accepted whatever its length, and so is a code of none: RFC 1951 has
// a single distance code sent with one bit, and encoders that have only one distance (or only the end
// of block) to code write such codes. zlib and libdeflate accept a lone code only when it is one bit
// long; this decoder also takes a longer one, because the stream is still unambiguous: the lone symbol is
// the all-zero pattern of its length, and any other pattern is refused as an unused code (W10) when the
// data uses it. Archives made by older encoders hold such codes; refusing them would turn an archive that
// always extracted into a warning, and accepting them cannot decode a stream wrongly.
//
// Faults. Every check that refuses a stream names its InflateFault; inflateWarning maps them to the
// three warnings the user sees (W10 bad table, W11 bad block type, W12 unexpected end).
#include "extract/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "extract/inflate_tables.h"

using namespace inflate_tables;

int inflateWarning(InflateFault fault) {
    switch (fault) {
    case InflateFault::None:
        return 0;
    case InflateFault::BadBlockType:
        return INFLATE_BAD_BLOCK_TYPE;
    case InflateFault::InputEnd:
        return INFLATE_UNEXPECTED_END;
    case InflateFault::StoredLengthMismatch:
    case InflateFault::IncompleteCode:
    case InflateFault::OverfullCode:
    case InflateFault::RepeatWithoutLength:
    case InflateFault::RunPastLengthCount:
    case InflateFault::UnusedCode:
    case InflateFault::ReservedSymbol:
        break;
    }
    return INFLATE_BAD_TABLE;
}

namespace {

constexpr FixedTables FIXED_DEFLATE = makeFixedTables(false);
constexpr FixedTables FIXED_DEFLATE64 = makeFixedTables(true);

// Block header: the final bit and two bits of type.
constexpr unsigned BLOCK_HEADER_BITS = 3;
enum BlockType : unsigned { STORED_BLOCK = 0, FIXED_BLOCK = 1, DYNAMIC_BLOCK = 2 };
// A stored block's length and its complement.
constexpr unsigned STORED_LENGTHS_BITS = 32;
// Dynamic header: the counts of literal/length codes (257 + 5 bits), distance codes (1 + 5 bits) and
// code-length codes (4 + 4 bits), then three bits per code-length code.
constexpr unsigned DYNAMIC_COUNTS_BITS = 14;
constexpr unsigned CODELEN_LENGTH_BITS = 3;
constexpr unsigned MAX_CODELEN_CODE = 7;
// Code-length symbols 16 to 18 repeat: the previous length 3 + 2 bits times, zero 3 + 3 bits times,
// zero 11 + 7 bits times.
constexpr unsigned CODELEN_SYMBOL_MAX_BITS = MAX_CODELEN_CODE + 7;
static_assert(CODELEN_SYMBOL_MAX_BITS == DYNAMIC_COUNTS_BITS);  // one fillBits serves both
// The most bits one literal/length or distance symbol takes, code and extra bits.
constexpr unsigned LENGTH_SYMBOL_MAX_BITS_DEFLATE = MAX_CODE_LENGTH + MAX_LENGTH_EXTRA_DEFLATE;
constexpr unsigned LENGTH_SYMBOL_MAX_BITS = MAX_CODE_LENGTH + MAX_LENGTH_EXTRA_DEFLATE64;
constexpr unsigned DIST_SYMBOL_MAX_BITS = MAX_CODE_LENGTH + MAX_DIST_EXTRA;
// The slow path makes this many bits valid before each lookup: enough for any symbol.
constexpr unsigned SLOW_SYMBOL_BITS = 32;
static_assert(SLOW_SYMBOL_BITS >= LENGTH_SYMBOL_MAX_BITS && SLOW_SYMBOL_BITS >= DIST_SYMBOL_MAX_BITS);

// The output is written straight on from the 65,536 bytes that came before it, so a match never
// wraps: after SPAN bytes the last window is moved to the front and writing starts over behind it.
// The bytes in front of an entry's first output are the window as the previous entry left it.
constexpr uint32_t HISTORY = Inflater::WINDOW_SIZE;
constexpr uint32_t SPAN = 4 * Inflater::WINDOW_SIZE;
constexpr uint32_t MAX_FAST_MATCH = 258;
// copyBytes writes whole words: a match of `length` bytes writes at most this many from its start.
constexpr uint32_t COPY_WORD = 16;
constexpr uint32_t copyReach(uint32_t length) { return std::max(2 * COPY_WORD, length + COPY_WORD - 1); }
// The fast loop looks at the window's end once per pass; a pass that starts before it writes up to two
// literals and then a match of at most MAX_FAST_MATCH bytes (longer ones go in such pieces too), so
// writing may reach this far past the span's end.
constexpr uint32_t MAX_LITERALS_BEFORE_MATCH = 2;
constexpr uint32_t SLACK = MAX_LITERALS_BEFORE_MATCH + copyReach(MAX_FAST_MATCH);
static_assert(SLACK == 275);

// The fast loop's bit buffer (after libdeflate's): a refill loads eight bytes at once, shifts them in
// above the bits held and advances the input only by the whole bytes that fitted, so the count tops up
// to REFILL_BITS or a little more and never reaches 64.
constexpr unsigned MAX_BITS_HELD = 63;
constexpr unsigned REFILL_BITS = MAX_BITS_HELD & ~7u;  // 56
constexpr unsigned REFILL_LOAD_BYTES = 8;
constexpr unsigned REFILL_MAX_ADVANCE = REFILL_BITS / 8;  // 7
// The count's low byte; subtracting whole entries leaves the bits above it meaningless.
constexpr unsigned COUNT_MASK = 0xFF;
// Three literals fit between refills, and so does any length symbol; plain deflate's lengths leave
// enough for the distance symbol that follows, deflate64's (up to 31 bits) may not.
static_assert(3 * MAX_CODE_LENGTH <= REFILL_BITS);
static_assert(LENGTH_SYMBOL_MAX_BITS <= REFILL_BITS);
static_assert(REFILL_BITS - LENGTH_SYMBOL_MAX_BITS_DEFLATE >= DIST_SYMBOL_MAX_BITS);
static_assert(REFILL_BITS - LENGTH_SYMBOL_MAX_BITS < DIST_SYMBOL_MAX_BITS);
// A pass of the fast loop refills at most three times (after the literals or the length, before the
// distance, after it), each load reading eight bytes from at most seven further on: the input it may
// read reaches this far past where the pass began.
constexpr unsigned REFILLS_PER_PASS = 3;
constexpr ptrdiff_t FAST_INPUT_MARGIN = (REFILLS_PER_PASS - 1) * REFILL_MAX_ADVANCE + REFILL_LOAD_BYTES;
static_assert(FAST_INPUT_MARGIN == 22);

constexpr uint64_t LITLEN_MASK = (1u << LITLEN_TABLE_BITS) - 1;
constexpr uint64_t DIST_MASK = (1u << DIST_TABLE_BITS) - 1;
constexpr uint64_t CODELEN_MASK = (1u << CODELEN_TABLE_BITS) - 1;

constexpr uint8_t CODE_LENGTH_ORDER[CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // little-endian host
}

inline uint64_t lowBits(uint64_t v, unsigned n) { return v & ((uint64_t{1} << n) - 1); }

inline bool isEndOfBlock(uint32_t entry) {
    return (entry & (EXCEPTIONAL | SUBTABLE)) == EXCEPTIONAL && entryValue(entry) == 1;
}

// The fault of a code whose entry is exceptional but neither a link nor the end of a block.
inline InflateFault codeFault(uint32_t entry) {
    return entryValue(entry) == entryValue(RESERVED) ? InflateFault::ReservedSymbol : InflateFault::UnusedCode;
}

inline InflateFault shapeFault(CodeShape shape) {
    switch (shape) {
    case CodeShape::Built:
        return InflateFault::None;
    case CodeShape::Incomplete:
        return InflateFault::IncompleteCode;
    case CodeShape::Overfull:
        break;
    }
    return InflateFault::OverfullCode;
}

// The length or distance of an entry: its base plus the extra bits that follow its code.
inline uint32_t withExtra(uint32_t entry, uint64_t bits) {
    return entryValue(entry) + static_cast<uint32_t>(lowBits(bits, dropCount(entry)) >> codeLength(entry));
}

// Copies `length` (at least 1) bytes from `distance` back, as a byte-by-byte copy would, so that an
// overlapping match repeats its most recent bytes. Writes up to copyReach(length) bytes from dst.
inline void copyBytes(uint8_t* dst, uint32_t length, uint32_t distance) {
    uint8_t* const end = dst + length;
    const uint8_t* src = dst - distance;
    if (distance >= COPY_WORD) {
        // Most matches are short: two unconditional steps cover 32 bytes without a loop branch.
        std::memcpy(dst, src, COPY_WORD);
        std::memcpy(dst + COPY_WORD, src + COPY_WORD, COPY_WORD);
        dst += 2 * COPY_WORD;
        src += 2 * COPY_WORD;
        while (dst < end) {
            std::memcpy(dst, src, COPY_WORD);
            dst += COPY_WORD;
            src += COPY_WORD;
        }
    } else if (distance >= 8) {  // half words, which reach less far
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        dst += 16;
        src += 16;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    } else if (distance == 1) {
        const uint64_t v = 0x0101010101010101ull * *src;
        do {
            std::memcpy(dst, &v, 8);
            dst += 8;
        } while (dst < end);
    } else {
        // A short period: the first eight bytes one at a time, then eight-byte steps from a whole
        // number of periods back (at least eight bytes, so a step never reads what it writes).
        // The byte copies are unconditional: a branch per byte would be mispredicted often.
        for (int i = 0; i < 8; ++i) dst[i] = src[i];
        dst += 8;
        const uint32_t step = distance * ((8 + distance - 1) / distance);
        while (dst < end) {
            std::memcpy(dst, dst - step, 8);
            dst += 8;
        }
    }
}

}  // namespace

std::unique_ptr<Inflater> Inflater::create() {
    std::unique_ptr<Inflater> inflater(new (std::nothrow) Inflater());
    if (!inflater) return nullptr;
    inflater->input_.reset(new (std::nothrow) uint8_t[INPUT_SIZE]);
    // Only the history in front of the first entry is read before it is written: the rest is left
    // untouched, so that its pages are not made resident before output reaches them.
    inflater->window_.reset(new (std::nothrow) uint8_t[HISTORY + SPAN + SLACK]);
    inflater->tables_.reset(new (std::nothrow) InflateTables);
    if (!inflater->input_ || !inflater->window_ || !inflater->tables_) return nullptr;
    std::memset(inflater->window_.get(), 0, HISTORY);
    return inflater;
}

Inflater::~Inflater() = default;

int Inflater::inflateEntry(InflateIo& io, bool isDeflate) {
    io_ = &io;
    isDeflate_ = isDeflate;
    lastFault_ = InflateFault::None;
    bitBuffer_ = 0;
    bitCount_ = 0;
    padBits_ = 0;
    inputDone_ = false;
    stopped_ = false;
    inPos_ = inEnd_ = input_.get();
    writePos_ = window_.get() + HISTORY;
    flushAt_ = writePos_ + WINDOW_SIZE;

    refillInput();
    if (inPos_ == inEnd_) return 0;  // no data at all: nothing is passed, the CRC check decides

    const FixedTables& fixed = isDeflate ? FIXED_DEFLATE : FIXED_DEFLATE64;
    InflateFault fault = InflateFault::None;
    bool final = false;
    do {
        fillBits(BLOCK_HEADER_BITS);
        final = (bitBuffer_ & 1) != 0;
        const unsigned type = (bitBuffer_ >> 1) & 3;
        dropBits(BLOCK_HEADER_BITS);
        if (pastEnd())
            fault = InflateFault::InputEnd;
        else if (type == STORED_BLOCK)
            fault = storedBlock();
        else if (type == FIXED_BLOCK)
            fault = huffmanBlock(fixed.litlen.data(), fixed.dist.data());
        else if (type == DYNAMIC_BLOCK) {
            fault = dynamicHeader();
            if (fault == InflateFault::None) fault = huffmanBlock(tables_->litlen, tables_->dist);
        } else
            fault = InflateFault::BadBlockType;
    } while (fault == InflateFault::None && !final && !stopped_);

    if (fault == InflateFault::None && !stopped_) {
        const uint8_t* pieceStart = flushAt_ - WINDOW_SIZE;
        io.writeEntryData(pieceStart, static_cast<uint32_t>(writePos_ - pieceStart));
    }
    keepWindow();
    lastFault_ = fault;
    return inflateWarning(fault);
}

void Inflater::refillInput() {
    if (inputDone_) return;
    uint32_t got = io_->readEntryData(input_.get(), INPUT_SIZE);
    if (got == 0) {
        inputDone_ = true;
        return;
    }
    inPos_ = input_.get();
    inEnd_ = inPos_ + std::min(got, INPUT_SIZE);
}

// Makes `count` (at most 56) bits valid; past the input's end zero bits are added and counted, so
// that taking them shows as pastEnd().
void Inflater::fillBits(unsigned count) {
    while (bitCount_ < count) {
        if (inPos_ == inEnd_) {
            refillInput();
            if (inPos_ == inEnd_) {
                padBits_ += 8;
                bitCount_ += 8;
                continue;
            }
        }
        bitBuffer_ |= uint64_t{*inPos_++} << bitCount_;
        bitCount_ += 8;
    }
}

// A code the tables do not resolve: bad data, unless the bits it would take run past the input.
InflateFault Inflater::invalidCode(uint32_t entry) const {
    if (bitCount_ < padBits_ + dropCount(entry)) return InflateFault::InputEnd;
    return codeFault(entry);
}

// Passes every full window to the sink as soon as it is full, so that an error later in the entry
// drops only the window in progress.
void Inflater::flushWindow() {
    uint8_t* const base = window_.get() + HISTORY;
    while (writePos_ >= flushAt_) {
        io_->writeEntryData(flushAt_ - WINDOW_SIZE, WINDOW_SIZE);
        if (io_->outputOverrun()) stopped_ = true;
        if (flushAt_ == base + SPAN) {
            const size_t over = static_cast<size_t>(writePos_ - flushAt_);
            std::memmove(base - HISTORY, flushAt_ - HISTORY, HISTORY + over);
            writePos_ = base + over;
            flushAt_ = base + WINDOW_SIZE;
        } else {
            flushAt_ += WINDOW_SIZE;
        }
    }
}

// Leaves the window as a circular 65,536-byte window would hold it: position i has the latest byte
// whose offset from the entry's start is i modulo 65,536. The next entry's matches that reach before
// its start take their bytes from there.
void Inflater::keepWindow() {
    uint8_t* const front = window_.get();
    uint8_t* const pieceStart = flushAt_ - WINDOW_SIZE;
    const size_t done = static_cast<size_t>(writePos_ - pieceStart);
    if (pieceStart != front + HISTORY) std::memmove(front + done, pieceStart - WINDOW_SIZE + done, WINDOW_SIZE - done);
    std::memmove(front, pieceStart, done);
}

void Inflater::copyMatch(uint32_t length, uint32_t distance) {
    while (length > 0 && !stopped_) {
        const uint32_t n = std::min(length, MAX_FAST_MATCH);
        copyBytes(writePos_, n, distance);
        writePos_ += n;
        length -= n;
        if (writePos_ >= flushAt_) flushWindow();
    }
}

InflateFault Inflater::storedBlock() {
    dropBits(bitCount_ & 7);
    fillBits(STORED_LENGTHS_BITS);
    uint32_t length = bitBuffer_ & 0xFFFF;
    const uint32_t check = (bitBuffer_ >> 16) & 0xFFFF;
    dropBits(STORED_LENGTHS_BITS);
    if (pastEnd()) return InflateFault::InputEnd;
    if (length != (~check & 0xFFFF)) return InflateFault::StoredLengthMismatch;

    // Whole bytes already in the bit buffer come first.
    while (length > 0 && bitCount_ > padBits_) {
        *writePos_++ = static_cast<uint8_t>(bitBuffer_);
        dropBits(8);
        --length;
        if (writePos_ >= flushAt_) flushWindow();
    }
    if (length == 0) return InflateFault::None;
    if (padBits_ != 0) return InflateFault::InputEnd;
    bitBuffer_ = 0;  // empty now; the bytes below are taken straight from the input
    while (length > 0 && !stopped_) {
        if (inPos_ == inEnd_) {
            refillInput();
            if (inPos_ == inEnd_) return InflateFault::InputEnd;
        }
        const size_t n =
            std::min<size_t>({length, static_cast<size_t>(inEnd_ - inPos_), static_cast<size_t>(flushAt_ - writePos_)});
        std::memcpy(writePos_, inPos_, n);
        writePos_ += n;
        inPos_ += n;
        length -= static_cast<uint32_t>(n);
        if (writePos_ >= flushAt_) flushWindow();
    }
    return InflateFault::None;
}

// Format notes: the header gives the number of literal/length codes (257 to 288), of distance codes
// (1 to 32) and of code-length codes (4 to 19, three bits each, in CODE_LENGTH_ORDER). The lengths of the
// literal/length and distance codes follow as one sequence coded by the code-length code: 0 to 15 are
// lengths, 16 repeats the previous length 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros. A
// repeat may carry over from the literal/length lengths into the distance lengths, but not past them.
InflateFault Inflater::dynamicHeader() {
    fillBits(DYNAMIC_COUNTS_BITS);
    const unsigned litlenCount = 257 + (bitBuffer_ & 31);
    const unsigned distCount = 1 + ((bitBuffer_ >> 5) & 31);
    const unsigned codelenCount = 4 + ((bitBuffer_ >> 10) & 15);
    dropBits(DYNAMIC_COUNTS_BITS);
    uint8_t codelenLengths[CODELEN_SYMBOLS] = {};
    for (unsigned i = 0; i < codelenCount; ++i) {
        fillBits(CODELEN_LENGTH_BITS);
        codelenLengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(bitBuffer_ & 7);
        dropBits(CODELEN_LENGTH_BITS);
    }
    if (pastEnd()) return InflateFault::InputEnd;
    InflateTables& t = *tables_;
    if (CodeShape shape = buildTable(codelenLengths, CODELEN_SYMBOLS, CODELEN_MEANINGS.data(), t.codelen,
                                     CODELEN_TABLE_BITS, CODELEN_CAPACITY);
        shape != CodeShape::Built)
        return shapeFault(shape);

    const unsigned total = litlenCount + distCount;
    unsigned n = 0;
    while (n < total) {
        fillBits(CODELEN_SYMBOL_MAX_BITS);
        const uint32_t e = t.codelen[bitBuffer_ & CODELEN_MASK];
        if (e & EXCEPTIONAL) return invalidCode(e);
        dropBits(dropCount(e));
        const unsigned symbol = entryValue(e);
        if (symbol < 16) {
            if (pastEnd()) return InflateFault::InputEnd;
            t.lengths[n++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            repeat = 3 + (bitBuffer_ & 3);
            dropBits(2);
            if (pastEnd()) return InflateFault::InputEnd;
            if (n == 0) return InflateFault::RepeatWithoutLength;
            value = t.lengths[n - 1];
        } else if (symbol == 17) {
            repeat = 3 + (bitBuffer_ & 7);
            dropBits(3);
        } else {
            repeat = 11 + (bitBuffer_ & 127);
            dropBits(7);
        }
        if (pastEnd()) return InflateFault::InputEnd;
        if (repeat > total - n) return InflateFault::RunPastLengthCount;
        std::memset(t.lengths + n, value, repeat);
        n += repeat;
    }
    const uint32_t* litlenMeanings = isDeflate_ ? LITLEN_DEFLATE.data() : LITLEN_DEFLATE64.data();
    const uint32_t* distMeanings = isDeflate_ ? DIST_DEFLATE.data() : DIST_DEFLATE64.data();
    CodeShape shape = buildTable(t.lengths, litlenCount, litlenMeanings, t.litlen, LITLEN_TABLE_BITS, LITLEN_CAPACITY);
    if (shape == CodeShape::Built)
        shape = buildTable(t.lengths + litlenCount, distCount, distMeanings, t.dist, DIST_TABLE_BITS, DIST_CAPACITY);
    return shapeFault(shape);
}

// Decodes one symbol (a literal, a match or the end of the block) bit by bit as the input allows;
// used near the end of each input buffer.
Inflater::SlowStep Inflater::slowSymbol(const uint32_t* litlen, const uint32_t* dist) {
    fillBits(SLOW_SYMBOL_BITS);
    uint32_t e = litlen[bitBuffer_ & LITLEN_MASK];
    if (e & SUBTABLE) {
        const uint32_t start = entryValue(e);
        const unsigned bits = codeLength(e);
        dropBits(dropCount(e));
        e = litlen[start + lowBits(bitBuffer_, bits)];
    }
    if ((e & EXCEPTIONAL) && !isEndOfBlock(e)) return {false, invalidCode(e)};
    const uint32_t length = withExtra(e, bitBuffer_);
    dropBits(dropCount(e));
    if (pastEnd()) return {false, InflateFault::InputEnd};
    if (e & LITERAL) {
        *writePos_++ = static_cast<uint8_t>(entryValue(e));
        if (writePos_ >= flushAt_) flushWindow();
        return {false, InflateFault::None};
    }
    if (e & EXCEPTIONAL) return {true, InflateFault::None};

    fillBits(SLOW_SYMBOL_BITS);
    uint32_t d = dist[bitBuffer_ & DIST_MASK];
    if (d & SUBTABLE) {
        const uint32_t start = entryValue(d);
        const unsigned bits = codeLength(d);
        dropBits(dropCount(d));
        d = dist[start + lowBits(bitBuffer_, bits)];
    }
    if (d & EXCEPTIONAL) return {false, invalidCode(d)};
    const uint32_t distance = withExtra(d, bitBuffer_);
    dropBits(dropCount(d));
    if (pastEnd()) return {false, InflateFault::InputEnd};
    copyMatch(length, distance);
    return {false, InflateFault::None};
}

InflateFault Inflater::huffmanBlock(const uint32_t* litlen, const uint32_t* dist) {
    for (;;) {
        if (stopped_) return InflateFault::None;
        if (inEnd_ - inPos_ >= FAST_INPUT_MARGIN) {
            // The fast loop: whole 64-bit loads while the input buffer has room for them, all state
            // in locals. Each pass starts with the next literal/length entry already looked up.
            uint64_t bits = bitBuffer_;
            unsigned count = bitCount_;
            const uint8_t* in = inPos_;
            const uint8_t* const inLimit = inEnd_ - FAST_INPUT_MARGIN;
            uint8_t* out = writePos_;
            uint8_t* flushAt = flushAt_;
            bool blockDone = false;  // the end of the block, the sink's stop or a fault
            InflateFault fault = InflateFault::None;
            // Only the low eight bits of `count` are meaningful here (0 to 63): a whole entry is
            // subtracted, its drop count being its low byte, which saves masking it on every symbol.
            // A shift by a 64-bit word's six-bit mask costs nothing on most machines.
            auto refill = [&] {
                bits |= load64(in) << (count & MAX_BITS_HELD);
                in += REFILL_MAX_ADVANCE - ((count >> 3) & 7);
                count |= REFILL_BITS;
            };
            auto drop = [&](uint32_t entry) {
                bits >>= (entry & MAX_BITS_HELD);
                count -= entry;
            };
            refill();
            uint32_t e = litlen[bits & LITLEN_MASK];
            while (in <= inLimit) {
                if (out >= flushAt) {
                    writePos_ = out;
                    flushWindow();
                    out = writePos_;
                    flushAt = flushAt_;
                    if (stopped_) {
                        blockDone = true;
                        break;
                    }
                }
                if (e & LITERAL) {
                    drop(e);
                    *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                    e = litlen[bits & LITLEN_MASK];
                    if (e & LITERAL) {
                        drop(e);
                        *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                        e = litlen[bits & LITLEN_MASK];
                        if (e & LITERAL) {
                            drop(e);
                            *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                            refill();
                            e = litlen[bits & LITLEN_MASK];
                            continue;
                        }
                    }
                    refill();
                }
                if (e & EXCEPTIONAL) {
                    if (e & SUBTABLE) {
                        const uint32_t start = entryValue(e);
                        const unsigned subBits = codeLength(e);
                        drop(e);
                        e = litlen[start + lowBits(bits, subBits)];
                        if (e & LITERAL) {
                            drop(e);
                            *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                            refill();
                            e = litlen[bits & LITLEN_MASK];
                            continue;
                        }
                    }
                    if (e & EXCEPTIONAL) {
                        // Either way the block ends here: a bad code's main-table bits may be gone already
                        // (it came through a subtable), so the slow decoder could not look at it again.
                        blockDone = true;
                        if (isEndOfBlock(e))
                            drop(e);
                        else
                            fault = codeFault(e);  // all bits here are real input
                        break;
                    }
                }
                const uint32_t length = withExtra(e, bits);
                drop(e);
                if ((count & COUNT_MASK) < DIST_SYMBOL_MAX_BITS) refill();  // only after a deflate64 length
                uint32_t d = dist[bits & DIST_MASK];
                if (d & EXCEPTIONAL) {
                    if (d & SUBTABLE) {
                        const uint32_t start = entryValue(d);
                        const unsigned subBits = codeLength(d);
                        drop(d);
                        d = dist[start + lowBits(bits, subBits)];
                    }
                    if (d & EXCEPTIONAL) {
                        blockDone = true;
                        fault = codeFault(d);
                        break;
                    }
                }
                const uint32_t distance = withExtra(d, bits);
                drop(d);
                // Look the next symbol up before the copy, so that the two overlap.
                refill();
                e = litlen[bits & LITLEN_MASK];
                if (length <= MAX_FAST_MATCH) {
                    copyBytes(out, length, distance);
                    out += length;
                } else {
                    writePos_ = out;
                    copyMatch(length, distance);
                    out = writePos_;
                    flushAt = flushAt_;
                    if (stopped_) {
                        blockDone = true;
                        break;
                    }
                }
            }
            bitBuffer_ = bits;
            bitCount_ = count & COUNT_MASK;
            inPos_ = in;
            writePos_ = out;
            // The loop writes a few bytes past a full window before it looks again: the window goes
            // out before anything else happens, as it would have gone had it been passed when it filled
            // up, so that no later step finds the write position past the window's end.
            if (writePos_ >= flushAt_) flushWindow();
            if (blockDone) return fault;
        }
        const SlowStep step = slowSymbol(litlen, dist);
        if (step.endOfBlock || step.fault != InflateFault::None) return step.fault;
    }
}
