#pragma once
// The authenticity marks and record, as the stub checks them and the builder (tools/mksfx) writes them.
// Header-only and free of the stub's other code, so that both programs take every value from here.
//
// A marked entry (internal attributes bit 1 or 2) adds its stored CRC and its date (bit 1), or its CRC and
// its external attributes (bit 2, which also says that those carry a data check of the entry's bytes),
// to one 32-bit sum. The record, an extra-field block with the tag below in the central directory, is
// encrypted with the traditional ZIP cipher under a key made from that sum, so that it opens only when
// every marked entry is as it was marked.
//
// The values a record maker must share with us:
// - AV_KEY_CHARACTER_OFFSET: the key is one character per 4-bit group of the sum, lowest group first,
//   each the group's value plus 'A', so "A" to "P": never NUL, and printable in a debugger.
// - AV_EXEMPT_VERSION_MADE_BY and AV_EXEMPT_MAX_SIZE: entries of that "version made by" whose size is at
//   most that many bytes skip the data check. We know of no archiver that writes a wrong data check, so
//   the exemption is as narrow as it can be: version 0.0 of DOS, which no archiver writes, and empty
//   entries, whose data check carries no data anyway.
// - avSerialCode: the six-character form of the serial number: the serial's last three decimal digits,
//   after three letters that count the thousands in base 26 ("AAA000" is 0, "AAB000" is 1000, "ZZZ999"
//   is 17,575,999, after which the codes start again).
#include <cstddef>
#include <cstdint>

#include "format/unix_mode.h"

constexpr uint16_t AV_RECORD_TAG = 0x0007;
constexpr uint16_t AV_MARK_SUMMED = 0x0002;      // internal attributes: CRC and date are summed
constexpr uint16_t AV_MARK_DATA_CHECK = 0x0004;  // internal attributes: CRC and the data-checked attributes
constexpr uint16_t AV_MARKS = AV_MARK_SUMMED | AV_MARK_DATA_CHECK;

// The decrypted record: 4 unused bytes, the check word, the serial number, then the first text, its NUL
// and the second text, to the end of the block.
constexpr size_t AV_RECORD_HEADER_SIZE = 4;  // tag and size, before the data
constexpr size_t AV_CHECK_WORD_AT = 4;
constexpr size_t AV_SERIAL_AT = 8;
constexpr size_t AV_TEXT_AT = 12;

constexpr uint8_t AV_KEY_CHARACTER_OFFSET = 'A';
constexpr size_t AV_KEY_SIZE = 9;  // eight characters and a NUL
constexpr uint16_t AV_EXEMPT_VERSION_MADE_BY = 0x0000;
constexpr uint32_t AV_EXEMPT_MAX_SIZE = 0;
constexpr size_t AV_SERIAL_CODE_SIZE = 7;  // six characters and a NUL

// Entries made on DOS (the whole "version made by" below 0x100) take part as marked; entries made on Unix
// take part through bit 1 only, since their external attributes hold the file mode where a data check
// would stand. Entries of other systems never take part.
constexpr bool avTakesPart(uint16_t versionMadeBy) {
    return versionMadeBy < 0x100 || (versionMadeBy >> 8) == zip_format::HOST_UNIX;
}
constexpr bool avHasDataCheck(uint16_t versionMadeBy, uint16_t internalAttributes) {
    return versionMadeBy < 0x100 && (internalAttributes & AV_MARK_DATA_CHECK) != 0;
}

// What a marked entry that takes part adds to the sum from its stored fields; 0 for any other entry.
constexpr uint32_t avStoredContribution(uint16_t versionMadeBy, uint16_t internalAttributes, uint32_t crc32,
                                        uint32_t dosDateTime, uint32_t externalAttributes) {
    if (!(internalAttributes & AV_MARKS) || !avTakesPart(versionMadeBy)) return 0;
    return crc32 + (avHasDataCheck(versionMadeBy, internalAttributes) ? externalAttributes : dosDateTime);
}

// The external attributes a data check gives: the XOR of the bytes in bits 24-31, their 16-bit sum in
// bits 8-23, the file attributes in bits 0-7.
constexpr uint32_t avDataCheck(uint16_t byteSum, uint16_t byteXor, uint32_t externalAttributes) {
    return static_cast<uint32_t>(byteXor & 0xFF) << 24 | static_cast<uint32_t>(byteSum) << 8 |
           (externalAttributes & 0xFF);
}

constexpr bool avExemptFromDataCheck(uint16_t versionMadeBy, uint32_t uncompressedSize) {
    return versionMadeBy == AV_EXEMPT_VERSION_MADE_BY && uncompressedSize <= AV_EXEMPT_MAX_SIZE;
}

constexpr void avKeyFromSum(uint32_t sum, char key[AV_KEY_SIZE]) {
    for (size_t i = 0; i < AV_KEY_SIZE - 1; ++i)
        key[i] = static_cast<char>(((sum >> (4 * i)) & 0xF) + AV_KEY_CHARACTER_OFFSET);
    key[AV_KEY_SIZE - 1] = '\0';
}

constexpr void avSerialCode(uint32_t serial, char code[AV_SERIAL_CODE_SIZE]) {
    uint32_t thousands = serial / 1000 % (26 * 26 * 26);
    uint32_t units = serial % 1000;
    code[0] = static_cast<char>('A' + thousands / (26 * 26));
    code[1] = static_cast<char>('A' + thousands / 26 % 26);
    code[2] = static_cast<char>('A' + thousands % 26);
    code[3] = static_cast<char>('0' + units / 100);
    code[4] = static_cast<char>('0' + units / 10 % 10);
    code[5] = static_cast<char>('0' + units % 10);
    code[6] = '\0';
}

// The record's data bytes are stored XORed with the low byte of their distance from its end; the same
// call undoes it.
constexpr void avScrambleRecordData(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(data[i] ^ ((size - i) & 0xFF));
}

// The check word of the first text, from the CRC-32 register preset with the serial number (not with
// 0xFFFFFFFF) and run over the text without its NUL: the complement, rotated left by the serial's low
// five bits.
constexpr uint32_t avCheckWord(uint32_t serial, uint32_t crcRegisterAfterText) {
    uint32_t value = ~crcRegisterAfterText;
    unsigned shift = serial & 31;
    return shift == 0 ? value : (value << shift | value >> (32 - shift));
}
