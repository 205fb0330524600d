// Deflate streams written bit by bit, for tests that need streams no compressor makes: chosen codes,
// damaged blocks, matches of any length and distance.
#pragma once

#include <cstdint>
#include <vector>

// Writes a bit stream least significant bit first, as deflate sends it.
class BitWriter {
public:
    void bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) put((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((value >> i) & 1);
    }
    void alignToByte() {
        while (used_ != 0) put(0);
    }
    void byte(uint8_t b) { bits(b, 8); }
    std::vector<uint8_t> finish() {
        alignToByte();
        return bytes_;
    }

private:
    void put(unsigned bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(bit << used_);
        used_ = (used_ + 1) & 7;
    }
    std::vector<uint8_t> bytes_;
    unsigned used_ = 0;
};

inline void fixedLiteral(BitWriter& w, unsigned symbol) {
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

// A stored block of `size` bytes (at most 65,535).
inline void storedBlock(BitWriter& w, const uint8_t* data, uint32_t size, bool final) {
    w.bits(final ? 1 : 0, 1);
    w.bits(0, 2);
    w.alignToByte();
    w.bits(size, 16);
    w.bits(~size & 0xFFFF, 16);
    for (uint32_t i = 0; i < size; ++i) w.byte(data[i]);
}

// A block coded with the fixed codes, final unless said otherwise; finish() ends it and the stream.
class FixedBlock {
public:
    explicit FixedBlock(bool final = true) {
        w_.bits(final ? 1 : 0, 1);
        w_.bits(1, 2);
    }
    FixedBlock& literal(unsigned symbol) {
        fixedLiteral(w_, symbol);
        return *this;
    }
    FixedBlock& match(unsigned lengthSymbol, unsigned lengthExtraBits, uint32_t lengthExtra, unsigned distSymbol,
                      unsigned distExtraBits, uint32_t distExtra) {
        fixedLiteral(w_, lengthSymbol);
        w_.bits(lengthExtra, lengthExtraBits);
        w_.code(distSymbol, 5);
        w_.bits(distExtra, distExtraBits);
        return *this;
    }
    std::vector<uint8_t> finish() {
        fixedLiteral(w_, 256);
        return w_.finish();
    }

private:
    BitWriter w_;
};
