// The configuration block the program reads from its own file before the archive: the record scan, the
// descrambling, the item walk and its checks, then the run with the flags and texts that came through (the
// error log, the question to run a program, which no keyboard answers here, so nothing is started). Input:
// one byte of choices, then the block as the builder writes it before scrambling; the harness places the
// record after the stub at a multiple of 12, scrambles the block and puts a small archive behind it.
#include <cstring>

#include "config/config_format.h"
#include "extract/crc32.h"
#include "sfx_runner.h"

namespace {

void putLe32(ZipWriter& zip, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) zip.bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void scrambledRecord(ZipWriter& zip, uint32_t revision, uint32_t statedLength, const uint8_t* block, size_t size) {
    while (zip.fileOffset() % CONFIG_RECORD_SIZE != 0) zip.bytes.push_back(0);
    const uint32_t record = zip.fileOffset();
    putLe32(zip, configSignature());
    putLe32(zip, revision);
    putLe32(zip, statedLength);
    zip.raw(block, size);
    descrambleConfig(zip.bytes.data() + zip.bytes.size() - size - 4, 4, record + 8);
    descrambleConfig(zip.bytes.data() + zip.bytes.size() - size, size, uint64_t{record} + CONFIG_RECORD_SIZE);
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
    scrambledRecord(zip, (choice & 1) ? CONFIG_REVISION_EARLIER : CONFIG_REVISION_CURRENT, stated, input.rest(),
                    input.restSize());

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
    case 0: break;  // extract, the default
    case 1: options.push_back("-test"); break;
    case 2: options.push_back("-console"); break;
    default: options.insert(options.end(), {"-extract", "-overwrite=all", "-silent"}); break;
    }
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
