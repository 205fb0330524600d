#pragma once
// Decoder of deflate (method 8) and deflate64 (method 9) entry data.
#include <cstddef>
#include <cstdint>
#include <memory>

class InflateIo {            // implemented by the extraction engine
public:
    virtual ~InflateIo() = default;
    // Reads at most `wanted` bytes of the entry's (already decrypted) compressed data; 0 when none is left.
    virtual uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) = 0;
    // Hands one decoded piece to the output sink.
    virtual void writeEntryData(const uint8_t* data, uint32_t count) = 0;
    // True once the sink was handed more bytes than the entry holds; decoding then stops.
    virtual bool outputOverrun() const { return false; }
};

constexpr int INFLATE_BAD_TABLE = 10, INFLATE_BAD_BLOCK_TYPE = 11, INFLATE_UNEXPECTED_END = 12;

struct InflateTables; // the decoding tables of the block in hand (inflate_tables.h)

class Inflater {
public:
    static constexpr uint32_t INPUT_SIZE = 65520;  // bytes asked of readEntryData at a time
    static constexpr uint32_t WINDOW_SIZE = 65536; // bytes handed to writeEntryData at a time

    // All memory (input buffer 65,520 bytes, window 65,536 bytes zero-filled, tables) is allocated here, once;
    // nullptr when memory cannot be had (the caller reports the out-of-memory error).
    static std::unique_ptr<Inflater> create();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes one entry: returns 0, or 10, 11, 12 (the warning numbers). isDeflate: true for method 8, false for 9.
    // Output reaches the sink in pieces of exactly 65,536 bytes, then the remainder once at the end of
    // the stream, also when that remainder is empty. After an error the window not yet passed is dropped.
    // When the sink reports an overrun after a piece, decoding ends there with 0 and no remainder: a stream
    // can expand a thousandfold (deflate64 far more), and what lies beyond the entry's size is not wanted.
    int inflateEntry(InflateIo& io, bool isDeflate);

private:
    Inflater() = default;

    int storedBlock();
    int dynamicHeader();
    int huffmanBlock(const uint32_t* litlen, const uint32_t* dist);
    int slowSymbol(const uint32_t* litlen, const uint32_t* dist);
    int invalidCode(uint32_t entry) const;
    void copyMatch(uint32_t length, uint32_t distance);
    void refillInput();
    void fillBits(unsigned count);
    void dropBits(unsigned count) { bitBuffer_ >>= count; bitCount_ -= count; }
    bool pastEnd() const { return bitCount_ < padBits_; }
    void flushWindow();
    void keepWindow();

    std::unique_ptr<uint8_t[]> input_;
    // The window is kept with the 65,536 bytes before the output in front of it, so that every
    // match source is a plain pointer behind the write position (see inflate.cpp).
    std::unique_ptr<uint8_t[]> window_;
    std::unique_ptr<InflateTables> tables_;

    InflateIo* io_ = nullptr;
    bool isDeflate_ = true;
    uint64_t bitBuffer_ = 0;  // next input bits, least significant first; bits above bitCount_ are 0 or the next input bits
    unsigned bitCount_ = 0;   // valid bits in bitBuffer_, zero padding past the input's end included
    unsigned padBits_ = 0;    // zero bits added after the input ran out
    bool inputDone_ = false;  // a read found no more data; no further read is made
    bool stopped_ = false;    // the sink has all the entry holds and more: decoding ends
    const uint8_t* inPos_ = nullptr;
    const uint8_t* inEnd_ = nullptr;
    uint8_t* writePos_ = nullptr;
    uint8_t* flushAt_ = nullptr; // end of the piece being filled
};
