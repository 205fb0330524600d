/*
 * Reads and writes the configuration record and block. readConfigRecord classifies a 12-byte
 * record and descrambles its length field. ConfigItemReader walks an already descrambled block
 * item by item, and readConfigBlock keeps the last item of each tag, refusing the whole block on
 * any damage. The encoders lay out the same fields, scrambling the record's length with the same
 * XOR.
 */
#include "format/config_block.h"

#include <cstring>

#include "format/integrity_record.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putLe(uint8_t* p, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i) & 0xFF);
}

}  // namespace

ConfigRecord readConfigRecord(const uint8_t record[CONFIG_RECORD_SIZE], uint64_t fileOffset) {
    ConfigRecord found;
    if (le32(record) != configSignature()) return found;
    // Only bits 16 to 31 count, so a revision of 0x00150099 still reads as Current.
    const uint32_t revision = le32(record + 4) >> 16;
    if (revision == CONFIG_REVISION_CURRENT >> 16)
        found.kind = ConfigRecordKind::Current;
    else if (revision == CONFIG_REVISION_EARLIER >> 16)
        found.kind = ConfigRecordKind::Earlier;
    else
        return {ConfigRecordKind::Other, 0};
    uint8_t length[4];
    std::memcpy(length, record + 8, sizeof length);
    // The length is copied first so the caller's record stays as read; each byte's XOR depends on
    // its own file offset, hence fileOffset + 8.
    descrambleConfig(length, sizeof length, fileOffset + 8);
    found.blockLength = le32(length);
    return found;
}

void encodeConfigRecord(uint8_t record[CONFIG_RECORD_SIZE], uint64_t fileOffset, bool earlierForm,
                        uint32_t blockLength) {
    putLe(record, configSignature(), 4);
    putLe(record + 4, earlierForm ? CONFIG_REVISION_EARLIER : CONFIG_REVISION_CURRENT, 4);
    putLe(record + 8, blockLength, 4);
    descrambleConfig(record + 8, 4, fileOffset + 8);
}

ConfigItemReader::ConfigItemReader(const uint8_t* block, uint32_t length, bool earlierForm)
    : block_(block), length_(length), earlierForm_(earlierForm) {}

uint16_t ConfigItemReader::formatVersion() const { return headerWhole() ? le16(block_) : 0; }
uint16_t ConfigItemReader::flags() const { return headerWhole() ? le16(block_ + 2) : 0; }

ConfigStep ConfigItemReader::next(ConfigItem* item) {
    // A block shorter than its 4-byte header is damaged on every call, and this is checked before
    // the End checks.
    if (!headerWhole()) return ConfigStep::Damaged;
    if (ended_ || position_ >= length_) return ConfigStep::End;
    // Whatever comes next, a damaged item ends the walk.
    ended_ = true;
    if (length_ - position_ < 4) return ConfigStep::Damaged;
    const uint32_t itemLength = le32(block_ + position_);
    // A zero length, or below it a zero tag, ends the walk cleanly even when bytes are left after
    // it.
    if (itemLength == 0) return ConfigStep::End;
    if (length_ - position_ < CONFIG_ITEM_HEADER_SIZE) return ConfigStep::Damaged;
    const uint16_t tag = le16(block_ + position_ + 4);
    if (tag == 0) return ConfigStep::End;
    const uint32_t at = position_ + CONFIG_ITEM_HEADER_SIZE;
    const uint32_t left = length_ - at;
    uint32_t contentLength = itemLength, stored = itemLength;
    if (!isConfigTextTag(tag)) {
        if (itemLength > left) return ConfigStep::Damaged;
        // Too long, or a NUL inside: the words could not be what the builder meant.
        if (tag == CONFIG_DEFAULT_OPTIONS_TAG &&
            (itemLength > CONFIG_DEFAULT_OPTIONS_LIMIT || std::memchr(block_ + at, '\0', itemLength)))
            return ConfigStep::Damaged;
    } else {
        // A text's length counts 2 more than its content, and it is checked before the subtraction
        // so it cannot wrap: itemLength 12 gives 10 content bytes, and tag 3 allows up to 1040.
        if (itemLength < 2 || itemLength - 2 > CONFIG_TEXT_LIMITS[tag]) return ConfigStep::Damaged;
        contentLength = itemLength - 2;
        // The earlier form's extra byte after a text is counted in no length.
        stored = contentLength + (hasTrailingByte(tag, earlierForm_) ? 1 : 0);
        // For example, in the earlier form tag 1 with itemLength 12 gives content 10 and stored
        // 11, and all 11 must fit in left; tag 6 would store 10.
        if (stored > left) return ConfigStep::Damaged;
    }
    // In the earlier form a NUL inside the text of tags 1 to 5 ends it.
    if (hasTrailingByte(tag, earlierForm_)) {
        const void* nul = std::memchr(block_ + at, '\0', contentLength);
        // Only the content is cut at the NUL and stored stays whole, so "ab\0cd" yields content 2,
        // yet the walk still steps over every byte.
        if (nul) contentLength = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (block_ + at));
    }
    item->tag = tag;
    item->content = {block_ + at, contentLength, true};
    position_ = at + stored;
    ended_ = false;
    return ConfigStep::Item;
}

bool readConfigBlock(const uint8_t* block, uint32_t length, bool earlierForm, ConfigBlockView* view) {
    *view = ConfigBlockView{};
    ConfigItemReader reader(block, length, earlierForm);
    // Returns false with the view still at its defaults when the header is short or the version
    // differs.
    if (!reader.headerWhole() || reader.formatVersion() != CONFIG_FORMAT_VERSION) return false;
    view->flags = reader.flags();
    ConfigItem item;
    ConfigStep step;
    while ((step = reader.next(&item)) == ConfigStep::Item) {
        // A later item with the same tag replaces the earlier one.
        if (item.tag == CONFIG_DEFAULT_OPTIONS_TAG) view->defaultOptions = item.content;
        if (item.tag == CONFIG_INTEGRITY_TAG) view->integrity = item.content;
        if (isConfigTextTag(item.tag)) view->texts[item.tag] = item.content;
    }
    // Damage anywhere voids the block, though *view already holds the items read before it. In the
    // earlier form, texts of tags 1 to 5 were already cut at their NUL, so the check below can
    // only reject tag 6 there.
    if (step == ConfigStep::Damaged) return false;
    // A text must be as long as its item says: a NUL inside voids the block.
    for (const ConfigBytes& text : view->texts)
        if (text.present && std::memchr(text.bytes, '\0', text.length)) return false;
    return true;
}

void encodeConfigBlockHeader(uint8_t header[CONFIG_BLOCK_HEADER_SIZE], uint16_t flags) {
    putLe(header, CONFIG_FORMAT_VERSION, 2);
    putLe(header + 2, flags, 2);
}

void encodeConfigItemHeader(uint8_t header[CONFIG_ITEM_HEADER_SIZE], uint16_t tag, uint32_t contentSize) {
    // A text item adds the 2 that the reader subtracts, so content 10 gives length 12; the earlier
    // form's extra byte is not counted.
    putLe(header, isConfigTextTag(tag) ? contentSize + 2 : contentSize, 4);
    putLe(header + 4, tag, 2);
}
