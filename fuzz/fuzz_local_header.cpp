// The local header and the extra fields that the program reads when it extracts an entry: the times of the
// NTFS (0x000A) and Unix (0x000D) blocks and the rest of the local header. A well-formed central directory
// points at a local header made of fuzz bytes; the entry is extracted into the sandbox, so that the times
// and permissions are applied. Input: one byte of choices, the 26 bytes of the header after its signature,
// then the name, the extra field and the data as the header's lengths say.
#include <cstring>

#include "archive/zip_records.h"
#include "sfx_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    // The header's fixed bytes after its signature come from the input.
    uint8_t header[LOCAL_HEADER_SIZE] = {};
    for (size_t at = 0; at < SIGNATURE_SIZE; ++at)
        header[at] = static_cast<uint8_t>(zipSignature(LOCAL_HEADER_KIND) >> (8 * at));
    for (size_t at = SIGNATURE_SIZE; at < LOCAL_HEADER_SIZE; ++at) header[at] = input.byte();

    // The central header agrees with the local one where the program compares them.
    ZipEntryFields entry;
    entry.versionMadeBy = (choice & 2) ? 0x031E : 0x0014;  // made on Unix or DOS
    entry.versionNeeded = readLe16(header + LOC_VERSION_NEEDED);
    entry.flags = readLe16(header + LOC_FLAGS);
    entry.method = readLe16(header + LOC_METHOD);
    entry.dosDateTime = readLe32(header + LOC_TIME);
    entry.crc = readLe32(header + LOC_CRC);
    entry.compressedSize = readLe32(header + LOC_COMPRESSED);
    entry.size = readLe32(header + LOC_UNCOMPRESSED);
    entry.externalAttributes = (choice & 2) ? 0x81A40000u : 0x20u;
    entry.name = (choice & 1) ? "dir/file.txt" : "file.bin";

    ZipWriter zip;
    const uint32_t localOffset = zip.fileOffset();
    zip.raw(header, sizeof header);
    zip.raw(input.rest(), input.restSize());
    const uint32_t directoryOffset = zip.fileOffset();
    zip.centralHeader(entry, localOffset);
    zip.endRecord(1, directoryOffset);

    std::vector<std::string> options = {"-extract", "-directories", "-overwrite=all"};
    if (choice & 4) options.push_back("-times=access,create");
    if (choice & 8) options.push_back("-test");
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
