/*
 * Opens and reports the authenticity record once an archive's entries are done. verifyArchive
 * warns when marked entries came without a record, or when more than one record was seen.
 * Otherwise openRecord unscrambles the copied record and decrypts it under the key made from the
 * accumulated sum. It then checks the first text against its check word and prints the serial
 * code, the first text and any second text.
 */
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

void AuthenticityState::noteCrcMatch(const CentralEntry& entry) {
    if (entry.internalAttributes() & AV_MARKS) putScrambled(TEXT_VERIFIED_MARK);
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
    if (!record_) fatalError(E_NO_MEMORY_FOR_RECORD, "", false);
    const size_t size = readLe16(record_.get() + 2);
    // A NUL after the data ends a first text that has none of its own.
    uint8_t* const copy = record_.get();
    copy[AV_RECORD_HEADER_SIZE + size] = 0;
    if (size < AV_TEXT_AT) {
        warning(W_RECORD_FAILED, "", true);
        return;
    }
    uint8_t* data = copy + AV_RECORD_HEADER_SIZE;
    avScrambleRecordData(data, size);
    char key[AV_KEY_SIZE];
    avKeyFromSum(sum_, key);
    CipherKeys keys;
    // Any entry that changed gives a different sum and so a different key, so the text decrypts to
    // other bytes and the check word below fails with W_RECORD_FAILED.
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
    // Serial 1234 is shown as AAB234: one thousand counts as AAB, then the last three digits.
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
        // The second text is at least one byte here, since noteAt is below size. A closing newline
        // of its own already ends its line, so endLine is added only when it lacks one.
        if (note[noteLength - 1] != '\n') endLine();
    }
}
