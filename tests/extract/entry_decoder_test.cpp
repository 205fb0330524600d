// The decoder alone: no settings, console or archive context is set up, so these also show that it needs
// nothing but what it is handed.
#include "extract/entry_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "extract/authenticity.h"
#include "support/raw_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = DecodeResult::Outcome;

constexpr uint16_t STORED = 0, DEFLATE = 8, UNKNOWN = 12;

// Serves the entry's bytes; a read past them is a fault of the decoder, which must stop at the stated size.
class ByteSource final : public EntryByteSource {
public:
    explicit ByteSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    void readExact(uint8_t* buffer, uint32_t count) override {
        ASSERT_LE(at_ + count, bytes_.size()) << "read past the entry's bytes";
        std::memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
    }
    size_t consumed() const { return at_; }

private:
    Bytes bytes_;
    size_t at_ = 0;
};

// Keeps what it is given; refuses every piece from the refuseFrom-th on (0: the first).
class PieceOutput final : public DecodedOutput {
public:
    explicit PieceOutput(int refuseFrom = -1) : refuseFrom_(refuseFrom) {}
    bool takePiece(const uint8_t* data, uint32_t count) override {
        EXPECT_GT(count, 0u);
        if (refuseFrom_ >= 0 && pieces_ >= refuseFrom_) {
            ++pieces_;
            return false;
        }
        ++pieces_;
        taken.insert(taken.end(), data, data + count);
        return true;
    }
    Bytes taken;
    int pieces() const { return pieces_; }

private:
    int refuseFrom_;
    int pieces_ = 0;
};

Bytes sampleText(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("the decoder reads this\n"[i % 23] ^ (i / 997));
    return bytes;
}

// A decoder with its source holding `bytes` (plain) and an output that refuses from piece refuseFrom on.
struct DecoderUnderTest {
    explicit DecoderUnderTest(const Bytes& bytes, int refuseFrom = -1)
        : source(bytes), output(refuseFrom), decoder(EntryDecoder::create(source, output, sums)) {}
    ByteSource source;
    PieceOutput output;
    AuthenticityState sums;
    std::unique_ptr<EntryDecoder> decoder;
};

uint32_t zlibCrc(const Bytes& data, size_t count) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(count)));
}

struct DecodeCase {
    const char* what;
    uint16_t method;
    size_t dataSize;      // of the sample text, stored or deflated as the method says
    int64_t statedDelta;  // the stated decoded size less the real one
    bool trimmed;         // a stored entry whose sizes disagree
    Outcome outcome;
    size_t bytesOut;
};

constexpr DecodeCase DECODE_CASES[] = {
    {"stored, sizes agree", STORED, 30000, 0, false, Outcome::Decoded, 30000},
    {"stored, stated smaller", STORED, 30000, -1000, true, Outcome::Decoded, 29000},
    {"stored, stated larger", STORED, 30000, 1000, true, Outcome::Decoded, 30000},
    {"stored, empty", STORED, 0, 0, false, Outcome::Decoded, 0},
    {"deflate, sizes agree", DEFLATE, 200000, 0, false, Outcome::Decoded, 200000},
    {"deflate, stated smaller: bounded", DEFLATE, 200000, -70000, false, Outcome::Decoded, 130000},
    {"unknown method", UNKNOWN, 100, 0, false, Outcome::UnknownMethod, 0},
};

TEST(EntryDecoder, PassesTheEntrysBytesBoundedByItsSizeWithTheirCrc) {
    for (const DecodeCase& c : DECODE_CASES) {
        SCOPED_TRACE(c.what);
        const Bytes plain = sampleText(c.dataSize);
        const Bytes stored = c.method == DEFLATE ? rawDeflate(plain, 6, Z_DEFAULT_STRATEGY) : plain;
        DecoderUnderTest t(stored);
        ASSERT_TRUE(t.decoder);
        EntryDecoder& decoder = *t.decoder;
        decoder.beginPlain(stored.size());
        decoder.beginData(static_cast<uint64_t>(static_cast<int64_t>(plain.size()) + c.statedDelta));
        if (c.method == STORED) {
            EXPECT_EQ(decoder.trimStoredSizes(), c.trimmed);
        }
        const DecodeResult result = decoder.decode(c.method);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.inflateWarning, 0);
        ASSERT_EQ(t.output.taken.size(), c.bytesOut);
        EXPECT_TRUE(std::equal(t.output.taken.begin(), t.output.taken.end(), plain.begin()));
        if (c.outcome == Outcome::Decoded) {
            EXPECT_EQ(decoder.crc(), zlibCrc(plain, c.bytesOut));
        }
        if (c.method == UNKNOWN) {
            EXPECT_EQ(t.source.consumed(), 0u);
        }
    }
}

TEST(EntryDecoder, ARefusedPieceStopsTheDecodeAsAnOutputFault) {
    for (uint16_t method : {STORED, DEFLATE}) {
        SCOPED_TRACE(method);
        // Several pieces' worth: stored copies go in chunks, inflate hands out whole windows.
        const Bytes plain = sampleText(3 * Inflater::WINDOW_SIZE + 5);
        const Bytes stored = method == DEFLATE ? rawDeflate(plain, 6, Z_DEFAULT_STRATEGY) : plain;
        DecoderUnderTest t(stored, 1);
        ASSERT_TRUE(t.decoder);
        EntryDecoder& decoder = *t.decoder;
        decoder.beginPlain(stored.size());
        decoder.beginData(plain.size());
        EXPECT_EQ(decoder.decode(method).outcome, Outcome::OutputFailed);
        EXPECT_EQ(t.output.pieces(), 2);
        if (method == STORED) {
            EXPECT_EQ(t.source.consumed(), 2 * STORED_CHUNK_SIZE);
        }
    }
}

TEST(EntryDecoder, ABadStreamGivesItsWarningAsAValue) {
    const Bytes badBlockType = {0x07};  // final block of type 3
    DecoderUnderTest t(badBlockType);
    ASSERT_TRUE(t.decoder);
    EntryDecoder& decoder = *t.decoder;
    decoder.beginPlain(badBlockType.size());
    decoder.beginData(10);
    const DecodeResult result = decoder.decode(DEFLATE);
    EXPECT_EQ(result.outcome, Outcome::InflateFailed);
    EXPECT_EQ(result.inflateWarning, static_cast<int>(W_BAD_BLOCK_TYPE));
}

TEST(EntryDecoder, TheEncryptionHeaderIsCheckedAndNotCountedAsData) {
    const Bytes header = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The byte the password makes of the header's last one: the check that passes.
    uint8_t probe[zip_format::ENCRYPTION_HEADER_SIZE];
    std::memcpy(probe, header.data(), sizeof probe);
    CipherKeys keys;
    decryptHeader(keys, "secret", probe);
    const uint8_t passing = probe[sizeof probe - 1];

    struct {
        uint64_t compressedSize;
        uint8_t check;
        bool accepted;
        bool trimmed;  // against a stated decoded size of 40
    } const cases[] = {
        {12 + 40, passing, true, false},
        {12 + 40, static_cast<uint8_t>(passing ^ 1), false, false},
        {5, passing, true, true},  // too small for the header: no data, rather than a wrapped-round size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compressedSize);
        DecoderUnderTest t(Bytes(64, 0));
        ASSERT_TRUE(t.decoder);
        EntryDecoder& decoder = *t.decoder;
        uint8_t copy[zip_format::ENCRYPTION_HEADER_SIZE];
        std::memcpy(copy, header.data(), sizeof copy);
        EXPECT_EQ(decoder.beginEncrypted(c.compressedSize, "secret", copy, c.check), c.accepted);
        if (!c.accepted) continue;
        decoder.beginData(40);
        EXPECT_EQ(decoder.trimStoredSizes(), c.trimmed);
        EXPECT_EQ(decoder.decode(STORED).outcome, Outcome::Decoded);
        EXPECT_EQ(t.output.taken.size(), c.trimmed ? 0u : 40u);
        EXPECT_EQ(t.source.consumed(), c.trimmed ? 0u : 40u);
    }
}

}  // namespace
