#include "extract/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "extract/inflate_tables.h"

using namespace inflate_tables;

namespace {

constexpr FixedTables FIXED_DEFLATE = makeFixedTables(false);
constexpr FixedTables FIXED_DEFLATE64 = makeFixedTables(true);

// The output is written straight on from the 65,536 bytes that came before it, so a match never
// wraps: after SPAN bytes the last window is moved to the front and writing starts over behind it.
// The bytes in front of an entry's first output are the window as the previous entry left it.
constexpr uint32_t HISTORY = Inflater::WINDOW_SIZE;
constexpr uint32_t SPAN = 4 * Inflater::WINDOW_SIZE;
// The fast loop may run past the span by two literals and a match, and word copies by 15 bytes more.
constexpr uint32_t SLACK = 512;
constexpr uint32_t MAX_FAST_MATCH = 258;
// The fast loop refills the bit buffer at most three times per symbol, eight bytes a load.
constexpr ptrdiff_t FAST_INPUT_MARGIN = 32;
constexpr uint64_t LITLEN_MASK = (1u << LITLEN_TABLE_BITS) - 1;
constexpr uint64_t DIST_MASK = (1u << DIST_TABLE_BITS) - 1;

constexpr uint8_t CODE_LENGTH_ORDER[CODELEN_SYMBOLS] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // little-endian host
}

inline uint64_t lowBits(uint64_t v, unsigned n) { return v & ((uint64_t{1} << n) - 1); }

inline unsigned dropCount(uint32_t entry) { return entry & 0xFF; }
inline unsigned codeLength(uint32_t entry) { return (entry >> 8) & 0xF; }
inline bool isEndOfBlock(uint32_t entry) { return (entry & (EXCEPTIONAL | SUBTABLE)) == EXCEPTIONAL && entryValue(entry) == 1; }

// The length or distance of an entry: its base plus the extra bits that follow its code.
inline uint32_t withExtra(uint32_t entry, uint64_t bits) {
    return entryValue(entry) + static_cast<uint32_t>(lowBits(bits, dropCount(entry)) >> codeLength(entry));
}

// Copies `length` (at least 1) bytes from `distance` back, as a byte-by-byte copy would, so that an
// overlapping match repeats its most recent bytes. Writes up to 31 bytes past the end.
inline void copyBytes(uint8_t* dst, uint32_t length, uint32_t distance) {
    uint8_t* const end = dst + length;
    const uint8_t* src = dst - distance;
    if (distance >= 16) {
        // Most matches are short: two unconditional steps cover 32 bytes without a loop branch.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        dst += 32;
        src += 32;
        while (dst < end) {
            std::memcpy(dst, src, 16);
            dst += 16;
            src += 16;
        }
    } else if (distance >= 8) {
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

} // namespace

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
    bitBuffer_ = 0;
    bitCount_ = 0;
    padBits_ = 0;
    inputDone_ = false;
    stopped_ = false;
    inPos_ = inEnd_ = input_.get();
    writePos_ = window_.get() + HISTORY;
    flushAt_ = writePos_ + WINDOW_SIZE;

    refillInput();
    if (inPos_ == inEnd_) return 0; // no data at all: nothing is passed, the CRC check decides

    const FixedTables& fixed = isDeflate ? FIXED_DEFLATE : FIXED_DEFLATE64;
    int error = 0;
    bool final = false;
    do {
        fillBits(3);
        final = (bitBuffer_ & 1) != 0;
        const unsigned type = (bitBuffer_ >> 1) & 3;
        dropBits(3);
        if (pastEnd())
            error = INFLATE_UNEXPECTED_END;
        else if (type == 0)
            error = storedBlock();
        else if (type == 1)
            error = huffmanBlock(fixed.litlen.data(), fixed.dist.data());
        else if (type == 2) {
            error = dynamicHeader();
            if (error == 0) error = huffmanBlock(tables_->litlen, tables_->dist);
        } else
            error = INFLATE_BAD_BLOCK_TYPE;
    } while (error == 0 && !final && !stopped_);

    if (error == 0 && !stopped_) {
        const uint8_t* pieceStart = flushAt_ - WINDOW_SIZE;
        io.writeEntryData(pieceStart, static_cast<uint32_t>(writePos_ - pieceStart));
    }
    keepWindow();
    return error;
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
int Inflater::invalidCode(uint32_t entry) const {
    return bitCount_ < padBits_ + dropCount(entry) ? INFLATE_UNEXPECTED_END : INFLATE_BAD_TABLE;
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

int Inflater::storedBlock() {
    dropBits(bitCount_ & 7);
    fillBits(32);
    uint32_t length = bitBuffer_ & 0xFFFF;
    const uint32_t check = (bitBuffer_ >> 16) & 0xFFFF;
    dropBits(32);
    if (pastEnd()) return INFLATE_UNEXPECTED_END;
    if (length != (~check & 0xFFFF)) return INFLATE_BAD_TABLE;

    // Whole bytes already in the bit buffer come first.
    while (length > 0 && bitCount_ > padBits_) {
        *writePos_++ = static_cast<uint8_t>(bitBuffer_);
        dropBits(8);
        --length;
        if (writePos_ >= flushAt_) flushWindow();
    }
    if (length == 0) return 0;
    if (padBits_ != 0) return INFLATE_UNEXPECTED_END;
    bitBuffer_ = 0; // empty now; the bytes below are taken straight from the input
    while (length > 0 && !stopped_) {
        if (inPos_ == inEnd_) {
            refillInput();
            if (inPos_ == inEnd_) return INFLATE_UNEXPECTED_END;
        }
        const size_t n = std::min<size_t>({length, static_cast<size_t>(inEnd_ - inPos_), static_cast<size_t>(flushAt_ - writePos_)});
        std::memcpy(writePos_, inPos_, n);
        writePos_ += n;
        inPos_ += n;
        length -= static_cast<uint32_t>(n);
        if (writePos_ >= flushAt_) flushWindow();
    }
    return 0;
}

int Inflater::dynamicHeader() {
    fillBits(14);
    const unsigned litlenCount = 257 + (bitBuffer_ & 31);
    const unsigned distCount = 1 + ((bitBuffer_ >> 5) & 31);
    const unsigned codelenCount = 4 + ((bitBuffer_ >> 10) & 15);
    dropBits(14);
    uint8_t codelenLengths[CODELEN_SYMBOLS] = {};
    for (unsigned i = 0; i < codelenCount; ++i) {
        fillBits(3);
        codelenLengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(bitBuffer_ & 7);
        dropBits(3);
    }
    if (pastEnd()) return INFLATE_UNEXPECTED_END;
    InflateTables& t = *tables_;
    if (!buildTable(codelenLengths, CODELEN_SYMBOLS, CODELEN_MEANINGS.data(), t.codelen, CODELEN_TABLE_BITS, CODELEN_CAPACITY))
        return INFLATE_BAD_TABLE;

    const unsigned total = litlenCount + distCount;
    unsigned n = 0;
    while (n < total) {
        fillBits(14);
        const uint32_t e = t.codelen[bitBuffer_ & ((1u << CODELEN_TABLE_BITS) - 1)];
        if (e & EXCEPTIONAL) return invalidCode(e);
        dropBits(dropCount(e));
        const unsigned symbol = entryValue(e);
        if (symbol < 16) {
            if (pastEnd()) return INFLATE_UNEXPECTED_END;
            t.lengths[n++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            repeat = 3 + (bitBuffer_ & 3);
            dropBits(2);
            if (pastEnd()) return INFLATE_UNEXPECTED_END;
            if (n == 0) return INFLATE_BAD_TABLE; // nothing to repeat
            value = t.lengths[n - 1];
        } else if (symbol == 17) {
            repeat = 3 + (bitBuffer_ & 7);
            dropBits(3);
        } else {
            repeat = 11 + (bitBuffer_ & 127);
            dropBits(7);
        }
        if (pastEnd()) return INFLATE_UNEXPECTED_END;
        if (repeat > total - n) return INFLATE_BAD_TABLE;
        std::memset(t.lengths + n, value, repeat);
        n += repeat;
    }
    const uint32_t* litlenMeanings = isDeflate_ ? LITLEN_DEFLATE.data() : LITLEN_DEFLATE64.data();
    const uint32_t* distMeanings = isDeflate_ ? DIST_DEFLATE.data() : DIST_DEFLATE64.data();
    if (!buildTable(t.lengths, litlenCount, litlenMeanings, t.litlen, LITLEN_TABLE_BITS, LITLEN_CAPACITY) ||
        !buildTable(t.lengths + litlenCount, distCount, distMeanings, t.dist, DIST_TABLE_BITS, DIST_CAPACITY))
        return INFLATE_BAD_TABLE;
    return 0;
}

// Decodes one symbol (a literal, a match or the end of the block) bit by bit as the input allows;
// used near the end of each input buffer. Returns -1 to go on, 0 at the end of the block, or an error.
int Inflater::slowSymbol(const uint32_t* litlen, const uint32_t* dist) {
    fillBits(32);
    uint32_t e = litlen[bitBuffer_ & LITLEN_MASK];
    if (e & SUBTABLE) {
        const uint32_t start = entryValue(e);
        const unsigned bits = codeLength(e);
        dropBits(dropCount(e));
        e = litlen[start + lowBits(bitBuffer_, bits)];
    }
    if ((e & EXCEPTIONAL) && !isEndOfBlock(e)) return invalidCode(e);
    const uint32_t length = withExtra(e, bitBuffer_);
    dropBits(dropCount(e));
    if (pastEnd()) return INFLATE_UNEXPECTED_END;
    if (e & LITERAL) {
        *writePos_++ = static_cast<uint8_t>(entryValue(e));
        if (writePos_ >= flushAt_) flushWindow();
        return -1;
    }
    if (e & EXCEPTIONAL) return 0; // end of block

    fillBits(32);
    uint32_t d = dist[bitBuffer_ & DIST_MASK];
    if (d & SUBTABLE) {
        const uint32_t start = entryValue(d);
        const unsigned bits = codeLength(d);
        dropBits(dropCount(d));
        d = dist[start + lowBits(bitBuffer_, bits)];
    }
    if (d & EXCEPTIONAL) return invalidCode(d);
    const uint32_t distance = withExtra(d, bitBuffer_);
    dropBits(dropCount(d));
    if (pastEnd()) return INFLATE_UNEXPECTED_END;
    copyMatch(length, distance);
    return -1;
}

int Inflater::huffmanBlock(const uint32_t* litlen, const uint32_t* dist) {
    for (;;) {
        if (stopped_) return 0;
        if (inEnd_ - inPos_ >= FAST_INPUT_MARGIN) {
            // The fast loop: whole 64-bit loads while the input buffer has room for them, all state
            // in locals. Each pass starts with the next literal/length entry already looked up.
            uint64_t bits = bitBuffer_;
            unsigned count = bitCount_;
            const uint8_t* in = inPos_;
            const uint8_t* const inLimit = inEnd_ - FAST_INPUT_MARGIN;
            uint8_t* out = writePos_;
            uint8_t* flushAt = flushAt_;
            int result = -1;
            // Only the low eight bits of `count` are meaningful here (0 to 63): a whole entry is
            // subtracted, its drop count being its low byte, which saves masking it on every symbol.
            auto refill = [&] {
                bits |= load64(in) << (count & 63);
                in += 7 - ((count >> 3) & 7);
                count |= 56;
            };
            auto drop = [&](uint32_t entry) {
                bits >>= (entry & 63);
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
                        result = 0;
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
                        if (isEndOfBlock(e)) {
                            drop(e);
                            result = 0;
                        } else {
                            result = INFLATE_BAD_TABLE; // all bits here are real input
                        }
                        break;
                    }
                }
                const uint32_t length = withExtra(e, bits);
                drop(e);
                if ((count & 0xFF) < 29) refill(); // deflate64 lengths take up to 31 bits
                uint32_t d = dist[bits & DIST_MASK];
                if (d & EXCEPTIONAL) {
                    if (d & SUBTABLE) {
                        const uint32_t start = entryValue(d);
                        const unsigned subBits = codeLength(d);
                        drop(d);
                        d = dist[start + lowBits(bits, subBits)];
                    }
                    if (d & EXCEPTIONAL) {
                        result = INFLATE_BAD_TABLE;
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
                        result = 0;
                        break;
                    }
                }
            }
            bitBuffer_ = bits;
            bitCount_ = count & 0xFF;
            inPos_ = in;
            writePos_ = out;
            // The loop writes a few bytes past a full window before it looks again: the window goes
            // out before anything else happens, as it would have gone had it been passed when it filled
            // up, so that no later step finds the write position past the window's end.
            if (writePos_ >= flushAt_) flushWindow();
            if (result >= 0) return result;
        }
        const int result = slowSymbol(litlen, dist);
        if (result >= 0) return result;
    }
}
