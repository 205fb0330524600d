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
    const std::string name = (choice & 2) ? "entry.txt" : "entry.bin";
    const uint32_t streamSize = static_cast<uint32_t>(input.restSize());

    ZipWriter zip;
    const uint32_t localOffset = zip.fileOffset();
    zip.u32(0x04034b50);
    zip.u16(20); zip.u16(0); zip.u16(method); zip.u16(0); zip.u16(0x21);
    zip.u32(crc); zip.u32(streamSize); zip.u32(statedSize);
    zip.u16(static_cast<uint32_t>(name.size())); zip.u16(0);
    zip.raw(name);
    zip.raw(input.rest(), streamSize);
    const uint32_t directoryOffset = zip.fileOffset();
    zip.u32(0x02014b50);
    zip.u16(20); zip.u16(20); zip.u16(0); zip.u16(method); zip.u16(0); zip.u16(0x21);
    zip.u32(crc); zip.u32(streamSize); zip.u32(statedSize);
    zip.u16(static_cast<uint32_t>(name.size())); zip.u16(0); zip.u16(0); zip.u16(0);
    zip.u16((choice & 2) ? 1 : 0);  // internal attributes: text, so that translation is tried
    zip.u32(0); zip.u32(localOffset);
    zip.raw(name);
    zip.endRecord(1, directoryOffset);

    std::vector<std::string> options;
    options.push_back((choice & 4) ? "-console" : "-test");
    if (choice & 8) options.push_back("-translate=unix");
    runSfx(zip.bytes.data(), zip.bytes.size(), options);
    return 0;
}
