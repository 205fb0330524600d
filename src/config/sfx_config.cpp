/*
 * Holds the configuration block embedded in the program file. readConfiguration scans from offset
 * 0 with findConfigRecord, reads the block after the record, descrambles it and parses it with
 * readConfigBlock. takeBlock then copies the flags, texts, default options and integrity item. A
 * failed read or parse falls back to resetConfig's defaults. A single pointer, set through
 * setCurrentConfig, lets other code reach the chosen configuration.
 */
#include "config/sfx_config.h"

#include <cstring>

namespace {

// Not owned here: the object set must outlive its use through currentConfig.
SfxConfig* current = nullptr;

}  // namespace

SfxConfig* currentConfig() { return current; }
void setCurrentConfig(SfxConfig* config) { current = config; }

void SfxConfig::resetConfig() {
    maxBlockSize_ = CONFIG_BLOCK_LIMIT;
    configFlags_ = 0;
    for (TextSlot& slot : texts_) {
        slot.storedLength = 0;
        slot.text[0] = '\0';
    }
    defaultOptions_[0] = '\0';
    integrityPresent_ = false;
    integrityLength_ = 0;
}

// Tags outside 1 to 6, slot 0 included, give an empty text rather than an unused or out-of-range
// slot.
const char* SfxConfig::text(unsigned tag) const { return isConfigTextTag(tag) ? texts_[tag].text : ""; }

// No range check: the accessors calling this pass only tags 2, 3 and 4.
const char* SfxConfig::presentText(unsigned tag) const {
    return texts_[tag].text[0] != '\0' ? texts_[tag].text : nullptr;
}

bool SfxConfig::isConfigValid() const {
    for (unsigned tag = 1; tag <= CONFIG_TEXT_TAGS; ++tag) {
        const TextSlot& slot = texts_[tag];
        // A text with a NUL before its stored end fails here: its length then differs.
        size_t length = std::strlen(slot.text);
        // storedLength counts the two tag bytes as well: a 5-byte text is stored as 7. An absent
        // slot must hold an empty string.
        if (slot.storedLength == 0 ? length != 0 : slot.storedLength != length + 2) return false;
    }
    return true;
}

void SfxConfig::takeBlock(const ConfigBlockView& view) {
    configFlags_ = view.flags;
    for (unsigned tag = 1; tag <= CONFIG_TEXT_TAGS; ++tag) {
        const ConfigBytes& text = view.texts[tag];
        if (!text.present) continue;
        // The reading keeps every text within its field.
        TextSlot& slot = texts_[tag];
        std::memcpy(slot.text, text.bytes, text.length);
        slot.text[text.length] = '\0';
        slot.storedLength = text.length + 2;
    }
    if (view.defaultOptions.present) {
        std::memcpy(defaultOptions_, view.defaultOptions.bytes, view.defaultOptions.length);
        defaultOptions_[view.defaultOptions.length] = '\0';
    }
    if (view.integrity.present) {
        integrityPresent_ = true;
        integrityLength_ = view.integrity.length <= sizeof integrityItem_ ? view.integrity.length : 0;
        std::memcpy(integrityItem_, view.integrity.bytes, integrityLength_);
    }
}

void SfxConfig::readConfiguration(Stream* stream) {
    if (!stream || !stream->isOpen()) return;
    // The caller's position is saved here and restored at the end.
    const uint32_t resume = stream->seek(0, SEEK_ORIGIN_CURRENT);
    uint32_t recordOffset = 0;
    stream->seek(0, SEEK_ORIGIN_BEGIN);
    const ConfigRecord record = findConfigRecord(*stream, &recordOffset);
    const uint32_t length = record.blockLength;
    // A block longer than maxBlockSize_ matches neither branch and leaves the object as it was,
    // not reset. maxBlockSize_ shrinks to each block read, so a later, longer block is ignored.
    if (length == 0) {
        resetConfig();
    } else if (length <= maxBlockSize_ && length <= CONFIG_BLOCK_LIMIT) {
        // The stream stands right after the record, where the block begins.
        uint8_t block[CONFIG_BLOCK_LIMIT];
        uint32_t got = 0;
        if (stream->read(block, length, &got) != STREAM_OK || got != length) {
            resetConfig();
        } else {
            // Set before the parse, so a block that fails to parse still leaves the offsets
            // pointing at its record.
            recordOffset_ = recordOffset;
            blockEnd_ = recordOffset + CONFIG_RECORD_SIZE + length;
            // The first block byte stands 12 bytes after the record: with the record at 24, the
            // byte at 36 is XORed with (36 - 0x2B) & 0xFF = 0xF9.
            descrambleConfig(block, length, uint64_t{recordOffset} + CONFIG_RECORD_SIZE);
            ConfigBlockView view;
            if (readConfigBlock(block, length, record.kind == ConfigRecordKind::Earlier, &view))
                takeBlock(view);
            else
                resetConfig();
            maxBlockSize_ = length;
        }
    }
    // Both flags are cleared whenever their texts are empty, with or without a block.
    // finishExtraction's closing-line test then depends only on texts that exist.
    if (!tag3Text()) configFlags_ &= static_cast<uint16_t>(~CONFIG_TEXT3_FLAG);
    if (!tag4Text()) configFlags_ &= static_cast<uint16_t>(~CONFIG_TEXT4_FLAG);
    stream->seek(static_cast<int32_t>(resume), SEEK_ORIGIN_BEGIN);
}

ConfigRecord findConfigRecord(Stream& stream, uint32_t* recordOffset) {
    // readConfiguration seeks to 0 first, so these offsets are file offsets.
    uint32_t offset = stream.seek(0, SEEK_ORIGIN_CURRENT);
    // Only consecutive 12-byte steps from the start are checked: at most 1,200,000 bytes.
    for (uint32_t records = 0; records < CONFIG_SCAN_RECORDS; ++records, offset += CONFIG_RECORD_SIZE) {
        uint8_t bytes[CONFIG_RECORD_SIZE];
        uint32_t got = 0;
        // A short read at the end of the file ends the scan with an empty record.
        if (stream.read(bytes, sizeof bytes, &got) != STREAM_OK || got != sizeof bytes) return {};
        const ConfigRecord record = readConfigRecord(bytes, offset);
        if (record.kind == ConfigRecordKind::None) continue;
        // The first record with the signature decides: the scan never looks past one of another revision.
        *recordOffset = offset;
        return record;
    }
    return {};
}
