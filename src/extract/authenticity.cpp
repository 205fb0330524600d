#include "extract/authenticity.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/zip_records.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "extract/authenticity_format.h"
#include "extract/crc32.h"
#include "format/zip_cipher.h"

void AuthenticityState::beginArchiveCheck() {
    sum_ = 0;
    recordCount_ = 0;
    marked_ = false;
    record_ = nullptr;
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

void AuthenticityState::noteCrcMatch(const CentralEntry& entry) {
    if (entry.internalAttributes() & AV_MARKS) putScrambled(TEXT_VERIFIED_MARK);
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
            record_ = extra + pos;
        }
        pos += AV_RECORD_HEADER_SIZE + size;
    }
}

void AuthenticityState::verifyArchive() {
    if (recordCount_ == 0) {
        if (marked_) warning(W_NO_SINGLE_RECORD, "", true);
        return;
    }
    if (recordCount_ > 1) {
        warning(W_NO_SINGLE_RECORD, "", true);
        return;
    }
    openRecord();
}

void AuthenticityState::openRecord() {
    size_t size = readLe16(record_ + 2);
    // A NUL after the data ends a first text that has none of its own.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size + AV_RECORD_HEADER_SIZE + 1]);
    if (!copy) fatalError(E_NO_MEMORY_FOR_RECORD, "", false);
    std::memcpy(copy.get(), record_, AV_RECORD_HEADER_SIZE + size);
    copy[AV_RECORD_HEADER_SIZE + size] = 0;
    if (size < AV_TEXT_AT) {
        warning(W_RECORD_FAILED, "", true);
        return;
    }
    uint8_t* data = copy.get() + AV_RECORD_HEADER_SIZE;
    avScrambleRecordData(data, size);
    char key[AV_KEY_SIZE];
    avKeyFromSum(sum_, key);
    CipherKeys keys;
    decryptHeader(keys, key, data);
    decryptBuffer(keys, data + AV_TEXT_AT, size - AV_TEXT_AT);

    uint32_t serial = readLe32(data + AV_SERIAL_AT);
    const char* text = reinterpret_cast<const char*>(data + AV_TEXT_AT);
    const void* textEnd = std::memchr(text, '\0', size - AV_TEXT_AT);
    size_t textLength = textEnd ? static_cast<size_t>(static_cast<const char*>(textEnd) - text) : size - AV_TEXT_AT;
    if (textLength == 0 ||
        avCheckWord(serial, crc32Update(data + AV_TEXT_AT, textLength, serial)) != readLe32(data + AV_CHECK_WORD_AT)) {
        warning(W_RECORD_FAILED, "", true);
        return;
    }
    char code[AV_SERIAL_CODE_SIZE];
    avSerialCode(serial, code);
    endLine();
    putScrambled(TEXT_VERIFICATION_HEADING);
    putText(code);
    endLine();
    writeOutsideText(text, textLength);
    endLine();
    // The second text follows the first one's NUL; a record whose first text runs to its end has none.
    size_t noteAt = AV_TEXT_AT + textLength + 1;
    if (noteAt < size) {
        const char* note = text + textLength + 1;
        size_t noteLength = size - noteAt;
        writeOutsideText(note, noteLength, TextLayout::Lines);
        if (note[noteLength - 1] != '\n') endLine();
    }
}
