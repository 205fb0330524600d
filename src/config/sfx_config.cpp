#include "config/sfx_config.h"

#include <cstring>

#include "archive/zip_records.h"

namespace {

SfxConfig* current = nullptr;

}  // namespace

SfxConfig* currentConfig() { return current; }
void setCurrentConfig(SfxConfig* config) { current = config; }

void SfxConfig::resetConfig() {
    maxBlockSize_ = CONFIG_BLOCK_LIMIT;
    formatVersion_ = CONFIG_FORMAT_VERSION;
    configFlags_ = 0;
    reserved_ = 0;
    for (TextSlot& slot : texts_) {
        slot.storedLength = 0;
        slot.text[0] = '\0';
    }
    defaultOptions_[0] = '\0';
}

const char* SfxConfig::text(unsigned tag) const { return isConfigTextTag(tag) ? texts_[tag].text : ""; }

const char* SfxConfig::presentText(unsigned tag) const { return texts_[tag].text[0] != '\0' ? texts_[tag].text : nullptr; }

bool SfxConfig::isConfigValid() const {
    if (formatVersion_ != CONFIG_FORMAT_VERSION || reserved_ != 0) return false;
    for (unsigned tag = 1; tag <= CONFIG_TEXT_TAGS; ++tag) {
        const TextSlot& slot = texts_[tag];
        // A text with a NUL before its stored end fails here: its length then differs.
        size_t length = std::strlen(slot.text);
        if (slot.storedLength == 0 ? length != 0 : slot.storedLength != length + 2) return false;
    }
    return true;
}

bool SfxConfig::parseBlock(const uint8_t* block, uint32_t length, bool earlierForm) {
    if (length < CONFIG_BLOCK_HEADER_SIZE) return false;
    formatVersion_ = readLe16(block);
    configFlags_ = readLe16(block + 2);
    uint32_t position = CONFIG_BLOCK_HEADER_SIZE;
    while (position < length) {
        if (length - position < 4) return false;
        const uint32_t itemLength = readLe32(block + position);
        if (itemLength == 0) break;
        if (length - position < CONFIG_ITEM_HEADER_SIZE) return false;
        const uint16_t tag = readLe16(block + position + 4);
        position += CONFIG_ITEM_HEADER_SIZE;
        if (tag == 0) break;
        if (!isConfigTextTag(tag)) {
            if (itemLength > length - position) return false;
            if (tag == CONFIG_DEFAULT_OPTIONS_TAG) {
                // Too long, or a NUL inside: the words could not be what the builder meant.
                if (itemLength > CONFIG_DEFAULT_OPTIONS_LIMIT || std::memchr(block + position, '\0', itemLength)) return false;
                std::memcpy(defaultOptions_, block + position, itemLength);
                defaultOptions_[itemLength] = '\0';
            }
            position += itemLength;
            continue;
        }
        if (itemLength < 2 || itemLength - 2 > CONFIG_TEXT_LIMITS[tag]) return false;
        const uint32_t textLength = itemLength - 2;
        const uint32_t trailing = hasTrailingByte(tag, earlierForm) ? 1 : 0;
        if (textLength + trailing > length - position) return false;
        // A later item with the same tag replaces the earlier text.
        TextSlot& slot = texts_[tag];
        std::memcpy(slot.text, block + position, textLength);
        slot.text[textLength] = '\0';
        position += textLength + trailing;
        slot.storedLength = trailing ? static_cast<uint32_t>(std::strlen(slot.text)) + 2 : itemLength;
    }
    return true;
}

void SfxConfig::readConfiguration(Stream* stream) {
    if (!stream || !stream->isOpen()) return;
    const uint32_t resume = stream->seek(0, SEEK_ORIGIN_CURRENT);
    const uint32_t signature = configSignature();
    uint32_t recordOffset = 0;
    stream->seek(0, SEEK_ORIGIN_BEGIN);
    bool metRecord = false;
    uint32_t length = findConfigRecord(*stream, signature, CONFIG_REVISION_CURRENT, &recordOffset, &metRecord);
    bool earlierForm = false;
    // The earlier revision is looked for again from the start only when the scan stopped at a record: a
    // scan that met none would meet none the second time either.
    if (length == 0 && metRecord) {
        stream->seek(0, SEEK_ORIGIN_BEGIN);
        length = findConfigRecord(*stream, signature, CONFIG_REVISION_EARLIER, &recordOffset);
        earlierForm = length != 0;
    }
    if (length == 0) {
        resetConfig();
    } else if (length <= maxBlockSize_ && length <= CONFIG_BLOCK_LIMIT) {
        // The stream stands right after the record, where the block begins.
        uint8_t block[CONFIG_BLOCK_LIMIT];
        uint32_t got = 0;
        if (stream->read(block, length, &got) != STREAM_OK || got != length) {
            resetConfig();
        } else {
            recordOffset_ = recordOffset;
            blockEnd_ = recordOffset + CONFIG_RECORD_SIZE + length;
            descrambleConfig(block, length, uint64_t{recordOffset} + CONFIG_RECORD_SIZE);
            if (!parseBlock(block, length, earlierForm) || !isConfigValid()) resetConfig();
            maxBlockSize_ = length;
        }
    }
    if (!tag3Text()) configFlags_ &= static_cast<uint16_t>(~CONFIG_TEXT3_FLAG);
    if (!tag4Text()) configFlags_ &= static_cast<uint16_t>(~CONFIG_TEXT4_FLAG);
    stream->seek(static_cast<int32_t>(resume), SEEK_ORIGIN_BEGIN);
}

uint32_t findConfigRecord(Stream& stream, uint32_t signature, uint32_t revision, uint32_t* recordOffset,
                          bool* metRecord) {
    uint32_t offset = stream.seek(0, SEEK_ORIGIN_CURRENT);
    for (uint32_t records = 0; records < CONFIG_SCAN_RECORDS; ++records, offset += CONFIG_RECORD_SIZE) {
        uint8_t record[CONFIG_RECORD_SIZE];
        uint32_t got = 0;
        if (stream.read(record, sizeof record, &got) != STREAM_OK || got != sizeof record) return 0;
        if (readLe32(record) != signature) continue;
        if (metRecord) *metRecord = true;
        // The first record with the signature decides: the scan never looks past one of another revision.
        if (readLe32(record + 4) >> 16 != revision >> 16) return 0;
        descrambleConfig(record + 8, 4, uint64_t{offset} + 8);
        *recordOffset = offset;
        return readLe32(record + 8);
    }
    return 0;
}
