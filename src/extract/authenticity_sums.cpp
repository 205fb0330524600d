// The sums of the authenticity check, fed entry by entry; the decode of an entry adds its bytes here, so
// nothing in this file reports or reaches beyond the record it keeps.
#include <cstddef>
#include <cstring>
#include <new>

#include "archive/zip_records.h"
#include "extract/authenticity.h"
#include "extract/authenticity_format.h"

void AuthenticityState::beginArchiveCheck() {
    sum_ = 0;
    recordCount_ = 0;
    marked_ = false;
    record_.reset();
}

void AuthenticityState::beginEntryCheck(const CentralEntry& entry, int skipped) {
    armed_ = avHasDataCheck(entry.versionMadeBy(), entry.internalAttributes());
    dataSum_ = dataXor_ = 0;
    // An entry passed over counts with its stored data check, so that leaving it out changes nothing.
    if (skipped && armed_) {
        dataSum_ = static_cast<uint16_t>(entry.externalAttributes() >> 8);
        dataXor_ = static_cast<uint16_t>(entry.externalAttributes() >> 24);
    }
}

void AuthenticityState::addEntryData(const uint8_t* data, uint32_t count) {
    if (!armed_) return;
    uint16_t byteSum = dataSum_, byteXor = dataXor_;
    for (uint32_t i = 0; i < count; ++i) {
        byteSum = static_cast<uint16_t>(byteSum + data[i]);
        byteXor = static_cast<uint16_t>(byteXor ^ data[i]);
    }
    dataSum_ = byteSum;
    dataXor_ = byteXor;
}

void AuthenticityState::addDataSums(uint16_t sum, uint16_t xorSum) {
    if (!armed_) return;
    dataSum_ = static_cast<uint16_t>(dataSum_ + sum);
    dataXor_ = static_cast<uint16_t>(dataXor_ ^ xorSum);
}

void AuthenticityState::endEntryCheck(const CentralEntry& entry) {
    if (!avHasDataCheck(entry.versionMadeBy(), entry.internalAttributes())) return;
    uint32_t stored = entry.externalAttributes();
    uint32_t computed = avDataCheck(dataSum_, dataXor_, stored);
    if (computed != stored && !avExemptFromDataCheck(entry.versionMadeBy(), entry.uncompressedSize()))
        sum_ += computed - stored;
}

void AuthenticityState::noteCrcMismatch(const CentralEntry& entry, uint32_t computed) {
    if (entry.internalAttributes() & AV_MARKS) sum_ += computed - entry.crc32();
}

void AuthenticityState::addEntryToSum(const CentralEntry& entry) {
    if (!(entry.internalAttributes() & AV_MARKS) || !avTakesPart(entry.versionMadeBy())) return;
    sum_ += avStoredContribution(entry.versionMadeBy(), entry.internalAttributes(), entry.crc32(), entry.dosDateTime(),
                                 entry.externalAttributes());
    marked_ = true;
    findAuthenticityRecord(entry);
}

void AuthenticityState::findAuthenticityRecord(const CentralEntry& entry) {
    const uint8_t* extra = entry.extra();
    size_t length = entry.extraLength();
    for (size_t pos = 0; length - pos >= AV_RECORD_HEADER_SIZE;) {
        size_t size = readLe16(extra + pos + 2);
        // A block that runs past the extra field is no block, and nothing after it is one either.
        if (size > length - pos - AV_RECORD_HEADER_SIZE) break;
        if (readLe16(extra + pos) == AV_RECORD_TAG) {
            if (recordCount_ < UINT32_MAX) ++recordCount_;
            record_.reset(new (std::nothrow) uint8_t[AV_RECORD_HEADER_SIZE + size + 1]);
            if (record_) std::memcpy(record_.get(), extra + pos, AV_RECORD_HEADER_SIZE + size);
        }
        pos += AV_RECORD_HEADER_SIZE + size;
    }
}
