// The local header and the extra fields that the program reads when it extracts an entry: the times of the
// NTFS (0x000A) and Unix (0x000D) blocks and the rest of the local header. A well-formed central directory
// points at a local header made of fuzz bytes; the entry is extracted into the sandbox, so that the times
// and permissions are applied. Input: one byte of choices, the 26 bytes of the header after its signature,
// then the name, the extra field and the data as the header's lengths say.
#include <cstring>

#include "sfx_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    uint8_t header[26] = {};
    for (uint8_t& b : header) b = input.byte();
    auto le16 = [&](int at) { return static_cast<uint32_t>(header[at] | header[at + 1] << 8); };
    auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    const std::string centralName = (choice & 1) ? "dir/file.txt" : "file.bin";

    ZipWriter zip;
    const uint32_t localOffset = zip.fileOffset();
    zip.u32(0x04034b50);
    zip.raw(header, sizeof header);
    zip.raw(input.rest(), input.restSize());
    const uint32_t directoryOffset = zip.fileOffset();
    // The central header agrees with the local one where the program compares them.
    zip.u32(0x02014b50);
    zip.u16((choice & 2) ? 0x031E : 0x0014);  // made on Unix or DOS
    zip.u16(le16(0)); zip.u16(le16(2)); zip.u16(le16(4)); zip.u16(le16(6)); zip.u16(le16(8));
    zip.u32(le32(10)); zip.u32(le32(14)); zip.u32(le32(18));
    zip.u16(static_cast<uint32_t>(centralName.size())); zip.u16(0); zip.u16(0); zip.u16(0); zip.u16(0);
    zip.u32((choice & 2) ? 0x81A40000u : 0x20u);
    zip.u32(localOffset);
    zip.raw(centralName);
    zip.endRecord(1, directoryOffset);

    std::vector<std::string> options = {"-extract", "-directories", "-overwrite=all"};
    if (choice & 4) options.push_back("-times=access,create");
    if (choice & 8) options.push_back("-test");
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
