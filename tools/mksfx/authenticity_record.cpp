#include "authenticity_record.h"

#include "format/byte_string.h"
#include "mksfx_error.h"
#include "zip_layout.h"

#include "extract/authenticity_format.h"
#include "format/zip_cipher.h"

#include <libdeflate.h>

#include <string_view>

namespace mksfx {
namespace {

// The CRC-32 register of the ZIP format, moved on over these bytes. libdeflate takes and gives the
// register inverted; given no buffer (an empty view may have none) it would start over.
std::uint32_t crcUpdate(std::uint32_t reg, std::string_view bytes) {
    return bytes.empty() ? reg : ~static_cast<std::uint32_t>(libdeflate_crc32(~reg, bytes.data(), bytes.size()));
}

// The record's bytes run through the traditional ZIP cipher keyed by `key`: the stub decrypts it with the
// same key stream.
void encryptRecord(const char* key, std::string& data) {
    CipherKeys keys;
    initKeys(keys, key);
    encryptBuffer(keys, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
}

void decryptRecord(const char* key, std::string& data) {
    CipherKeys keys;
    initKeys(keys, key);
    decryptBuffer(keys, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
}

// The record block (tag, size, data) for this sum of the marked entries, as the stub will open it.
std::string makeAuthenticityRecord(std::uint32_t sum, std::uint32_t serial, const std::string& text,
                                   const std::string& note) {
    std::string data;
    // Decoded by readAuthenticityRecord in reverse order.
    // The unused first word varies with the record, so that records do not begin with one cipher stream.
    appendLe(data, ~crcUpdate(serial, text + note), 4);
    appendLe(data, avCheckWord(serial, crcUpdate(serial, text)), 4);
    appendLe(data, serial, 4);
    data += text;
    data += '\0';
    data += note;
    char key[AV_KEY_SIZE];
    avKeyFromSum(sum, key);
    encryptRecord(key, data);
    avScrambleRecordData(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    std::string block(4, '\0');
    writeLe16(block, 0, AV_RECORD_TAG);
    writeLe16(block, 2, static_cast<std::uint16_t>(data.size()));
    return block + data;
}

}  // namespace

void markForAuthenticity(ZipLayout& layout, const AuthenticityRequest& request, const std::string& archivePath) {
    auto refuse = [&](const std::string& why) { throw MksfxError(archivePath + ": " + why); };
    if (layout.centralHeaders.empty()) refuse("the archive has no entries to mark");
    std::string& directory = layout.directory;
    // By default the CRC-32 of the directory as it came, which holds every entry's CRC, name and date.
    std::uint32_t serial = request.serial ? *request.serial : ~crcUpdate(0xFFFFFFFFu, directory);

    std::uint32_t sum = 0;
    for (std::size_t index = 0; index < layout.centralHeaders.size(); ++index) {
        std::size_t at = layout.centralHeaders[index];
        const CentralHeader header = centralHeaderAt(directory, at);
        std::uint16_t madeBy = header.versionMadeBy();
        if (!avTakesPart(madeBy))
            refuse("entry " + std::to_string(index + 1) + " was made on host system " + std::to_string(madeBy >> 8) +
                   "; only entries made on DOS (0) or Unix (3) can be marked");
        if (findExtraBlock(header.extra(), header.extraLength(), AV_RECORD_TAG))
            refuse("the archive already holds an authenticity record");
        std::uint16_t internal = header.internalAttributes();
        // Marks already there stay, with the data checks they promise.
        if (!(internal & AV_MARKS)) {
            internal |= AV_MARK_SUMMED;
            writeLe16(directory, at + CEN_INTERNAL, internal);
        }
        sum +=
            avStoredContribution(madeBy, internal, header.crc32(), header.dosDateTime(), header.externalAttributes());
    }

    std::size_t last = layout.centralHeaders.back();
    const CentralHeader lastHeader = centralHeaderAt(directory, last);
    std::size_t extraLength = lastHeader.extraLength();
    if (extraLength + AV_RECORD_HEADER_SIZE + AV_TEXT_AT + request.text.size() + 1 + request.note.size() >
        MAX_EXTRA_LENGTH)
        refuse(
            "the authenticity text and note are too long: with the last entry's extra field and 17 bytes "
            "of their own, they must fit in 65535 bytes");
    std::string record = makeAuthenticityRecord(sum, serial, request.text, request.note);
    // First in the extra field, so that whatever the field held after it cannot hide it.
    directory.insert(last + lastHeader.extraOffset(), record);
    writeLe16(directory, last + CEN_EXTRA_LENGTH, static_cast<std::uint16_t>(extraLength + record.size()));
    // The end records learn the directory's new size when the offsets are moved.
}

std::optional<AuthenticityTexts> readAuthenticityRecord(std::string_view directory,
                                                        const std::vector<std::size_t>& centralHeaders) {
    std::uint32_t sum = 0;
    std::optional<std::string> record;
    for (std::size_t at : centralHeaders) {
        const CentralHeader header = centralHeaderAt(directory, at);
        sum += avStoredContribution(header.versionMadeBy(), header.internalAttributes(), header.crc32(),
                                    header.dosDateTime(), header.externalAttributes());
        if (record) continue;
        const std::optional<ExtraBlock> block = findExtraBlock(header.extra(), header.extraLength(), AV_RECORD_TAG);
        if (block && block->whole())
            record = std::string(reinterpret_cast<const char*>(header.extra() + block->dataOffset()), block->length);
    }
    if (!record) return std::nullopt;
    AuthenticityTexts texts;
    std::string& data = *record;
    if (data.size() < AV_TEXT_AT) return texts;
    avScrambleRecordData(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    char key[AV_KEY_SIZE];
    avKeyFromSum(sum, key);
    decryptRecord(key, data);
    texts.serial = readLe32(data, AV_SERIAL_AT);
    std::string_view rest = std::string_view(data).substr(AV_TEXT_AT);
    std::size_t nul = rest.find('\0');
    texts.text = rest.substr(0, nul);
    if (nul != std::string_view::npos) texts.note = rest.substr(nul + 1);
    texts.opened = nul != std::string_view::npos &&
                   readLe32(data, AV_CHECK_WORD_AT) == avCheckWord(texts.serial, crcUpdate(texts.serial, texts.text));
    return texts;
}

}  // namespace mksfx
