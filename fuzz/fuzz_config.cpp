// The configuration block the program reads from its own file before the archive: the record scan, the
// descrambling, the item walk and its checks, then the run with the flags and texts that came through (the
// error log, the question to run a program, which no keyboard answers here, or the unattended start, which
// a fuzz build makes fail, so nothing is started). Input: one byte of choices, then the block as the builder
// writes it before scrambling; the harness places the record after the stub at a multiple of 12, scrambles
// the block and puts a small archive behind it.
//
// The block may carry option words that the program takes before its command line. They could name a
// target directory or print device outside the sandbox, so the harness walks the items as the program does
// and turns every '/' or '\' that could begin a path from the root, and every "..", into '_' within them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "config_block_writer.h"
#include "extract/crc32.h"
#include "format/config_block.h"
#include "sfx_runner.h"

namespace {

// The record at the next multiple of 12, where the builder places it.
void scrambledRecord(ZipWriter& zip, uint32_t revision, uint32_t statedLength, const uint8_t* block, size_t size) {
    while (zip.fileOffset() % CONFIG_RECORD_SIZE != 0) zip.bytes.push_back(0);
    zip.raw(cfgblock::recordAt(zip.fileOffset(), std::string(reinterpret_cast<const char*>(block), size), revision,
                               statedLength));
}

bool isWordCharacter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

void keepWordsInside(uint8_t* words, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if ((words[i] == '/' || words[i] == '\\') && (i == 0 || !isWordCharacter(words[i - 1]))) words[i] = '_';
        if (words[i] == '.' && i + 1 < size && words[i + 1] == '.') words[i + 1] = '_';
    }
}

// The item walk of the program over the first `length` bytes of the block: the option words are made safe,
// and an options item that reaches past the input (into the archive behind it) is given a tag the program
// skips.
void keepStoredOptionsInside(std::vector<uint8_t>& block, size_t length, bool earlierForm) {
    length = std::min(length, block.size());
    size_t position = CONFIG_BLOCK_HEADER_SIZE;
    while (position + CONFIG_ITEM_HEADER_SIZE <= length) {
        const uint8_t* p = block.data() + position;
        const uint32_t itemLength = readLe32(p);
        const uint16_t tag = readLe16(p + 4);
        if (itemLength == 0 || tag == 0) return;
        position += CONFIG_ITEM_HEADER_SIZE;
        size_t content = itemLength;
        if (isConfigTextTag(tag))
            content = (itemLength < 2 ? 0 : itemLength - 2) + (hasTrailingByte(tag, earlierForm) ? 1 : 0);
        if (tag == CONFIG_DEFAULT_OPTIONS_TAG) {
            if (content > block.size() - position) {
                block[position - 2] = 7;
                block[position - 1] = 0;
                return;
            }
            keepWordsInside(block.data() + position, content);
        }
        if (content > length - position) return;
        position += content;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    // Bit 1: the stated length comes from the input rather than the block's size (too long, cut short).
    const uint32_t stated = (choice & 2) ? input.u16() : static_cast<uint32_t>(input.restSize());

    ZipWriter zip;
    // Bit 4: an earlier-form record of an empty block comes first, which the scan for the current form stops at.
    if (choice & 0x10) {
        const uint8_t empty[4] = {2, 0, 0x20, 0};
        scrambledRecord(zip, CONFIG_REVISION_EARLIER, sizeof empty, empty, sizeof empty);
    }
    std::vector<uint8_t> block(input.rest(), input.rest() + input.restSize());
    keepStoredOptionsInside(block, stated, choice & 1);
    scrambledRecord(zip, (choice & 1) ? CONFIG_REVISION_EARLIER : CONFIG_REVISION_CURRENT, stated, block.data(),
                    block.size());

    static const uint8_t CONTENT[] = "alpha\n";
    ZipEntryFields entry;
    entry.versionMadeBy = 0x031E;  // Unix
    entry.versionNeeded = 10;
    entry.dosDateTime = 0x50210000u;
    entry.compressedSize = entry.size = sizeof CONTENT - 1;
    entry.crc = ~crc32Update(CONTENT, entry.size, 0xFFFFFFFFu);
    entry.externalAttributes = 0x81A40000u;  // a regular file, mode 0644
    entry.name = "a.txt";
    const uint32_t localOffset = zip.fileOffset();
    zip.localHeader(entry);
    zip.raw(CONTENT, entry.size);
    const uint32_t directoryOffset = zip.fileOffset();
    zip.centralHeader(entry, localOffset);
    zip.endRecord(1, directoryOffset);

    std::vector<std::string> options;
    switch (choice >> 2 & 3) {
    case 0:
        break;  // extract, the default
    case 1:
        options.push_back("-test");
        break;
    case 2:
        options.push_back("-console");
        break;
    default:
        options.insert(options.end(), {"-extract", "-overwrite=all", "-silent"});
        break;
    }
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
