#pragma once
// The configuration block that the archive builder may embed between the program and the archive: a flags
// word and up to six texts, found by a scan of the program file from its first byte.
#include <cstddef>
#include <cstdint>

#include "format/config_block.h"
#include "format/integrity_record.h"
#include "platform/stream.h"

class SfxConfig {
public:
    SfxConfig() { resetConfig(); }
    virtual ~SfxConfig() = default;

    // Reads the block from the archive stream, whose position is the same afterwards. No block, or one
    // that is too long, cut short or malformed in any way, leaves the defaults: flags clear, texts empty.
    void readConfiguration(Stream* stream);
    void resetConfig();
    bool isConfigValid() const;

    uint16_t flags() const { return configFlags_; }
    // The text when it is not empty, otherwise null.
    const char* programToRun() const { return presentText(CONFIG_PROGRAM_TAG); }
    const char* tag3Text() const { return presentText(3); }
    const char* tag4Text() const { return presentText(4); }
    // Any text slot (tags 1 to 6), empty when absent.
    const char* text(unsigned tag) const;
    // The option words the builder stored, empty when none.
    const char* defaultOptions() const { return defaultOptions_; }
    // The integrity item's content, null when the block has none. An item longer than any the builder
    // writes is kept empty, which its check takes for a damaged one.
    const uint8_t* integrityItem() const { return integrityPresent_ ? integrityItem_ : nullptr; }
    size_t integrityItemLength() const { return integrityLength_; }
    uint32_t maxBlockSize() const { return maxBlockSize_; }
    // Where the record that was read stands in the program file, and where its block ends (the archive
    // follows there); both 0 when no block was read.
    uint32_t recordOffset() const { return recordOffset_; }
    uint32_t blockEnd() const { return blockEnd_; }

private:
    struct TextSlot {
        uint32_t storedLength = 0;  // text length + 2 (its tag), 0 when absent
        char text[CONFIG_LONGEST_TEXT + 1] = {};
    };

    const char* presentText(unsigned tag) const;
    // Takes the flags and texts of a block that was read whole.
    void takeBlock(const ConfigBlockView& view);

    uint32_t maxBlockSize_ = CONFIG_BLOCK_LIMIT;
    uint32_t recordOffset_ = 0;
    uint32_t blockEnd_ = 0;
    uint16_t configFlags_ = 0;
    TextSlot texts_[CONFIG_TEXT_TAGS + 1];  // by tag; slot 0 unused
    char defaultOptions_[CONFIG_DEFAULT_OPTIONS_LIMIT + 1] = {};
    uint8_t integrityItem_[INTEGRITY_SIGNED_ITEM_SIZE] = {};
    size_t integrityLength_ = 0;
    bool integrityPresent_ = false;
};

// The first record with the signature that the scan from the stream's current position finds, with its
// file offset; kind None when the scan meets the end or its limit first.
ConfigRecord findConfigRecord(Stream& stream, uint32_t* recordOffset);

// The configuration of the archive in hand (the last one read), or null before the first.
SfxConfig* currentConfig();
void setCurrentConfig(SfxConfig* config);
