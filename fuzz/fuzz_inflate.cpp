// Deflate (method 8) and deflate64 (method 9) streams, decoded through the real output sink: the stream is
// wrapped as the only entry of a well-formed archive whose stated size bounds the output. Input: one byte
// for the method and the command, four for the stated size (kept below 4 MiB), then the stream.
#include "extract/crc32.h"
#include "sfx_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    const uint32_t statedSize = input.u32() & 0x3FFFFF;
    const uint16_t method = (choice & 1) ? 9 : 8;
    const uint32_t crc = input.u32();
    const uint32_t streamSize = static_cast<uint32_t>(input.restSize());

    ZipEntryFields entry;
    entry.versionMadeBy = 20;
    entry.versionNeeded = 20;
    entry.method = method;
    entry.dosDateTime = 0x00210000;  // 1 January 1980, midnight
    entry.crc = crc;
    entry.compressedSize = streamSize;
    entry.size = statedSize;
    entry.internalAttributes = (choice & 2) ? 1 : 0;  // text, so that translation is tried
    entry.name = (choice & 2) ? "entry.txt" : "entry.bin";

    ZipWriter zip;
    const uint32_t localOffset = zip.fileOffset();
    zip.localHeader(entry);
    zip.raw(input.rest(), streamSize);
    const uint32_t directoryOffset = zip.fileOffset();
    zip.centralHeader(entry, localOffset);
    zip.endRecord(1, directoryOffset);

    std::vector<std::string> options;
    options.push_back((choice & 4) ? "-console" : "-test");
    if (choice & 8) options.push_back("-translate=unix");
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
