/*
 * Decodes one entry's data. readEntryData pulls stored bytes from the source, bounded by the
 * compressed size and decrypted when needed. Those bytes go to a stored copy or to the inflater,
 * which calls back into readEntryData and writeEntryData through InflateIo. writeEntryData bounds
 * the output to the stated size and feeds the CRC and the authenticity sums. Calls go in this
 * order: beginPlain or beginEncrypted, then beginData, optionally trimStoredSizes, then decode,
 * and finally crc.
 */
#include "extract/entry_decoder.h"

#include <new>

#include "extract/authenticity.h"
#include "extract/crc32.h"
#include "format/zip_format.h"

// If either buffer fails to allocate, the decoder already made is freed by its unique_ptr and
// nullptr is returned.
std::unique_ptr<EntryDecoder> EntryDecoder::create(EntryByteSource& source, DecodedOutput& output,
                                                   AuthenticityState& authenticity) {
    std::unique_ptr<EntryDecoder> decoder(new (std::nothrow) EntryDecoder(source, output, authenticity));
    if (!decoder) return nullptr;
    decoder->workBuffer_.reset(new (std::nothrow) uint8_t[STORED_CHUNK_SIZE]);
    decoder->inflater_ = Inflater::create();
    if (!decoder->workBuffer_ || !decoder->inflater_) return nullptr;
    return decoder;
}

void EntryDecoder::beginPlain(uint64_t compressedSize) {
    decrypting_ = false;
    compressedRemaining_ = compressedSize;
}

// The header is decrypted in place, and the keys it leaves carry on into the data. decrypting_ is
// set even when the check fails.
bool EntryDecoder::beginEncrypted(uint64_t compressedSize, const char* password,
                                  uint8_t header[zip_format::ENCRYPTION_HEADER_SIZE], uint8_t check) {
    decrypting_ = true;
    decryptHeader(keys_, password, header);
    if (header[zip_format::ENCRYPTION_HEADER_SIZE - 1] != check) return false;
    // A size too small for the header leaves no data rather than wrapping round.
    compressedRemaining_ =
        compressedSize >= zip_format::ENCRYPTION_HEADER_SIZE ? compressedSize - zip_format::ENCRYPTION_HEADER_SIZE : 0;
    return true;
}

// The CRC register starts at all ones; crc() complements it.
void EntryDecoder::beginData(uint64_t uncompressedSize) {
    runningCrc_ = 0xFFFFFFFFu;
    bytesPassed_ = 0;
    expectedSize_ = uncompressedSize;
    overrun_ = false;
    outputFailed_ = false;
}

// Example: an expected size of 100 with 80 stored bytes sets both to 80 and returns true. Equal
// sizes return false.
bool EntryDecoder::trimStoredSizes() {
    if (expectedSize_ == compressedRemaining_) return false;
    const uint64_t smaller = expectedSize_ < compressedRemaining_ ? expectedSize_ : compressedRemaining_;
    expectedSize_ = compressedRemaining_ = smaller;
    return true;
}

// Deflate64 shares the inflater and passes false for the plain-deflate flag.
DecodeResult EntryDecoder::decode(uint16_t method) {
    DecodeResult result;
    switch (method) {
    case zip_format::METHOD_STORED:
        copyStored();
        break;
    case zip_format::METHOD_DEFLATE:
    case zip_format::METHOD_DEFLATE64:
        result.inflateWarning = inflater_->inflateEntry(*this, method == zip_format::METHOD_DEFLATE);
        if (result.inflateWarning) result.outcome = DecodeResult::Outcome::InflateFailed;
        break;
    default:
        result.outcome = DecodeResult::Outcome::UnknownMethod;
        break;
    }
    // A failed output ends the run, whatever else the decode found.
    if (outputFailed_) result.outcome = DecodeResult::Outcome::OutputFailed;
    return result;
}

// Returns 0 only when no stored bytes are left. Example: asking for 10240 with 300 remaining reads
// 300 and leaves 0.
uint32_t EntryDecoder::readEntryData(uint8_t* buffer, uint32_t wanted) {
    if (wanted > compressedRemaining_) {
        if (compressedRemaining_ == 0) return 0;
        wanted = static_cast<uint32_t>(compressedRemaining_);
    }
    // The entry's sizes promise these bytes: the source treats an archive that ends before them as cut short.
    source_.readExact(buffer, wanted);
    compressedRemaining_ -= wanted;
    if (decrypting_) decryptBuffer(keys_, buffer, wanted);
    return wanted;
}

void EntryDecoder::writeEntryData(const uint8_t* data, uint32_t count) {
    // The second test catches a 64-bit wrap. Example: with 100 expected, 90 passed and a piece of
    // 20, only 10 bytes are kept and overrun_ is set.
    if (bytesPassed_ + count > expectedSize_ || bytesPassed_ + count < bytesPassed_) {
        count = static_cast<uint32_t>(expectedSize_ - bytesPassed_);
        overrun_ = true;
    }
    // Once the output has refused a piece, later bytes are still counted and summed but never
    // offered again.
    if (count > 0 && !outputFailed_ && !output_.takePiece(data, count)) outputFailed_ = true;
    bytesPassed_ += count;
    runningCrc_ = crc32Update(data, count, runningCrc_);
    authenticity_.addEntryData(data, count);
}

// Copies in STORED_CHUNK_SIZE steps up to the expected size. It stops early when the source has
// nothing left or the output fails. Example: 25000 bytes are copied as 10240, 10240 and 4520.
void EntryDecoder::copyStored() {
    uint64_t left = expectedSize_;
    uint8_t* buffer = workBuffer_.get();
    while (left != 0 && !outputFailed_) {
        uint32_t n = readEntryData(buffer, left < STORED_CHUNK_SIZE ? static_cast<uint32_t>(left) : STORED_CHUNK_SIZE);
        if (n == 0) break;
        writeEntryData(buffer, n);
        left -= n;
    }
}
