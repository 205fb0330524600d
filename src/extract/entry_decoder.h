#pragma once
// The decode of one entry's data: its bytes from the archive, decryption, inflate or stored copy, the bound
// of its stated size, its CRC and the authenticity data sums. The decoder reaches nothing but what it is
// handed and gives its faults back as values, so that it can run beside the writing and the messages.
#include <cstdint>
#include <memory>

#include "extract/inflate.h"
#include "format/zip_cipher.h"
#include "format/zip_format.h"

class AuthenticityState;

// Where the entry's stored bytes come from; the source reads exactly what it is asked for.
class EntryByteSource {
public:
    virtual ~EntryByteSource() = default;
    virtual void readExact(uint8_t* buffer, uint32_t count) = 0;
};

// Where the decoded bytes go, bounded by the entry's size.
class DecodedOutput {
public:
    virtual ~DecodedOutput() = default;
    // False when the output failed for good: the decode stops there.
    virtual bool takePiece(const uint8_t* data, uint32_t count) = 0;
};

// How a decode ended. The caller turns it into the message.
struct DecodeResult {
    enum class Outcome {
        Decoded,        // the data went through and its CRC can be checked
        InflateFailed,  // the stream was refused: inflateWarning is the warning
        UnknownMethod,  // a compression method this program does not decode
        OutputFailed,   // the output took fewer bytes than given: the disk is full
    };
    Outcome outcome = Outcome::Decoded;
    int inflateWarning = 0;
};

constexpr uint32_t STORED_CHUNK_SIZE = 10240;

class EntryDecoder final : public InflateIo {
public:
    // nullptr when memory cannot be had.
    static std::unique_ptr<EntryDecoder> create(EntryByteSource& source, DecodedOutput& output,
                                                AuthenticityState& authenticity);

    // The entry's data starts unencrypted, with so many stored bytes.
    void beginPlain(uint64_t compressedSize);
    // The entry's data starts with the encryption header that `header` holds, read from the source; true
    // when the header's last byte matches `check` (a wrong password shows there, but for one time in 256).
    bool beginEncrypted(uint64_t compressedSize, const char* password,
                        uint8_t header[zip_format::ENCRYPTION_HEADER_SIZE], uint8_t check);
    // Before the data: the decoded bytes are bounded by `uncompressedSize`, their CRC starts afresh.
    void beginData(uint64_t uncompressedSize);
    // For a stored entry, whose stored and decoded sizes must agree: when they do not, both are cut to the
    // smaller and the answer is true (the caller warns before the copy).
    bool trimStoredSizes();
    // Decodes the entry's data with `method` into the output.
    DecodeResult decode(uint16_t method);
    // After decode: the CRC of the bytes passed.
    uint32_t crc() const { return ~runningCrc_; }

    uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) override;
    void writeEntryData(const uint8_t* data, uint32_t count) override;
    bool outputOverrun() const override { return overrun_ || outputFailed_; }

private:
    EntryDecoder(EntryByteSource& source, DecodedOutput& output, AuthenticityState& authenticity)
        : source_(source), output_(output), authenticity_(authenticity) {}
    void copyStored();

    EntryByteSource& source_;
    DecodedOutput& output_;
    AuthenticityState& authenticity_;
    std::unique_ptr<uint8_t[]> workBuffer_;
    std::unique_ptr<Inflater> inflater_;
    CipherKeys keys_ = {};
    bool decrypting_ = false;
    uint64_t compressedRemaining_ = 0;
    uint64_t expectedSize_ = 0;
    uint64_t bytesPassed_ = 0;
    uint32_t runningCrc_ = 0xFFFFFFFFu;
    bool overrun_ = false;       // the entry's data came to more than its stated size
    bool outputFailed_ = false;  // the output refused a piece
};
