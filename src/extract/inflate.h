#pragma once
// Decoder of deflate (method 8) and deflate64 (method 9) entry data; the format notes are in inflate.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/message_numbers.h"

class InflateIo {  // implemented by the extraction engine
public:
    virtual ~InflateIo() = default;
    // Reads at most `wanted` bytes of the entry's (already decrypted) compressed data; 0 when none is left.
    virtual uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) = 0;
    // Hands one decoded piece to the output sink.
    virtual void writeEntryData(const uint8_t* data, uint32_t count) = 0;
    // True once the sink was handed more bytes than the entry holds; decoding then stops.
    virtual bool outputOverrun() const { return false; }
};

// The warnings a bad stream ends with (W10, W11, W12).
constexpr int INFLATE_BAD_TABLE = W_BAD_TABLE, INFLATE_BAD_BLOCK_TYPE = W_BAD_BLOCK_TYPE,
              INFLATE_UNEXPECTED_END = W_UNEXPECTED_END;

// Why the decoder refused a stream: one value per check. inflateWarning groups them into the warnings.
enum class InflateFault {
    None,
    StoredLengthMismatch,  // a stored block's length is not the complement of the check that follows it
    BadBlockType,          // block type 3
    IncompleteCode,        // a code leaves bit patterns unused while more than one symbol has a length
    OverfullCode,          // a code's lengths ask for more bit patterns than there are
    RepeatWithoutLength,   // code-length symbol 16 comes first: there is no length to repeat
    RunPastLengthCount,    // a repeat or a run of zeros reaches past the lengths the header announced
    UnusedCode,            // the data holds a bit pattern that no symbol's code has
    ReservedSymbol,        // literal/length 286 or 287, or (plain deflate) distance 30 or 31
    InputEnd,              // the data ends inside a block
};

// The warning number of a fault, 0 for none.
int inflateWarning(InflateFault fault);

struct InflateTables;  // the decoding tables of the block in hand (inflate_tables.h)

class Inflater {
public:
    static constexpr uint32_t INPUT_SIZE = 65520;   // bytes asked of readEntryData at a time
    static constexpr uint32_t WINDOW_SIZE = 65536;  // bytes handed to writeEntryData at a time

    // All memory (input buffer 65,520 bytes; the window: 65,536 bytes of history, zero-filled, then room for
    // the output; tables) is allocated here, once; nullptr when memory cannot be had (the caller reports the
    // out-of-memory error).
    static std::unique_ptr<Inflater> create();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes one entry: returns 0, or the warning number of the fault that ended it (inflateWarning).
    // isDeflate: true for method 8, false for 9.
    // Output reaches the sink in pieces of exactly 65,536 bytes, then the remainder once at the end of
    // the stream, also when that remainder is empty. After an error the window not yet passed is dropped.
    // When the sink reports an overrun after a piece, decoding ends there with 0 and no remainder: a stream
    // can expand a thousandfold (deflate64 far more), and what lies beyond the entry's size is not wanted.
    int inflateEntry(InflateIo& io, bool isDeflate);
    // The precise reason behind the last entry's warning; None after a stream that decoded.
    InflateFault lastFault() const { return lastFault_; }

private:
    // What slowSymbol found: a symbol that continues the block, the end of the block, or a fault.
    struct SlowStep {
        bool endOfBlock;
        InflateFault fault;
    };

    Inflater() = default;

    InflateFault storedBlock();
    InflateFault dynamicHeader();
    InflateFault huffmanBlock(const uint32_t* litlen, const uint32_t* dist);
    SlowStep slowSymbol(const uint32_t* litlen, const uint32_t* dist);
    InflateFault invalidCode(uint32_t entry) const;
    void copyMatch(uint32_t length, uint32_t distance);
    void refillInput();
    void fillBits(unsigned count);
    void dropBits(unsigned count) {
        bitBuffer_ >>= count;
        bitCount_ -= count;
    }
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
    uint64_t bitBuffer_ =
        0;  // next input bits, least significant first; bits above bitCount_ are 0 or the next input bits
    unsigned bitCount_ = 0;   // valid bits in bitBuffer_, zero padding past the input's end included
    unsigned padBits_ = 0;    // zero bits added after the input ran out
    bool inputDone_ = false;  // a read found no more data; no further read is made
    bool stopped_ = false;    // the sink has all the entry holds and more: decoding ends
    InflateFault lastFault_ = InflateFault::None;
    const uint8_t* inPos_ = nullptr;
    const uint8_t* inEnd_ = nullptr;
    uint8_t* writePos_ = nullptr;
    uint8_t* flushAt_ = nullptr;  // end of the piece being filled
};
