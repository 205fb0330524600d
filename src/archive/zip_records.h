#pragma once
// The ZIP records as they are stored: little-endian fields read straight from the stored bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

// Record signatures. They are assembled from halves so that the program's own bytes never hold
// them whole: a stub with nothing appended must not look like an archive.
constexpr uint32_t zipSignature(uint16_t low, uint16_t high) { return static_cast<uint32_t>(high) << 16 | low; }
inline uint32_t endRecordSignature() { volatile uint16_t high = 0x0605; return zipSignature(0x4B50, high); }
inline uint32_t centralHeaderSignature() { volatile uint16_t high = 0x0201; return zipSignature(0x4B50, high); }
inline uint32_t localHeaderSignature() { volatile uint16_t high = 0x0403; return zipSignature(0x4B50, high); }
inline uint32_t spanningMarker() { volatile uint16_t high = 0x0807; return zipSignature(0x4B50, high); }

inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// General-purpose flags and the host system of the Unix world.
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;
constexpr uint8_t HOST_UNIX = 3;

// The archive-format errors.
constexpr unsigned Z_READ_ERROR = 150;
constexpr unsigned Z_TOO_SMALL = 151;
constexpr unsigned Z_NO_END_RECORD = 152;
constexpr unsigned Z_PREMATURE_END = 153;
constexpr unsigned Z_BAD_LOCAL_HEADER = 154;

constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;

// The end record and its comment, in one allocation.
struct EndRecord {
    std::unique_ptr<uint8_t[]> bytes;  // 22 fixed bytes, then the comment
    uint32_t offset = 0;               // where it stands in its volume

    uint32_t signature() const { return readLe32(&bytes[0]); }
    uint16_t diskNumber() const { return readLe16(&bytes[4]); }
    uint16_t directoryDisk() const { return readLe16(&bytes[6]); }
    uint16_t diskEntryCount() const { return readLe16(&bytes[8]); }
    uint16_t totalEntryCount() const { return readLe16(&bytes[10]); }
    uint32_t directorySize() const { return readLe32(&bytes[12]); }
    uint32_t directoryOffset() const { return readLe32(&bytes[16]); }
    uint16_t commentLength() const { return readLe16(&bytes[20]); }
    const char* comment() const { return reinterpret_cast<const char*>(&bytes[END_RECORD_SIZE]); }
};

// A central header inside a directory chunk, with its name converted for display beside it.
struct CentralEntry {
    const uint8_t* record = nullptr;  // 46 fixed bytes, name, extra field, comment
    const char* name = nullptr;       // UTF-8, nameLength bytes: the stored bytes, or a decoded copy
    uint32_t nameLength = 0;

    uint16_t versionMadeBy() const { return readLe16(record + 4); }
    uint8_t hostSystem() const { return record[5]; }
    uint16_t versionNeeded() const { return readLe16(record + 6); }
    uint16_t flags() const { return readLe16(record + 8); }
    uint16_t method() const { return readLe16(record + 10); }
    uint16_t modTime() const { return readLe16(record + 12); }
    uint16_t modDate() const { return readLe16(record + 14); }
    uint32_t dosDateTime() const { return readLe32(record + 12); }
    uint32_t crc32() const { return readLe32(record + 16); }
    uint32_t compressedSize() const { return readLe32(record + 20); }
    uint32_t uncompressedSize() const { return readLe32(record + 24); }
    uint16_t storedNameLength() const { return readLe16(record + 28); }
    uint16_t extraLength() const { return readLe16(record + 30); }
    uint16_t commentLength() const { return readLe16(record + 32); }
    uint16_t diskNumberStart() const { return readLe16(record + 34); }
    uint16_t internalAttributes() const { return readLe16(record + 36); }
    uint32_t externalAttributes() const { return readLe32(record + 38); }
    uint32_t localHeaderOffset() const { return readLe32(record + 42); }
    const uint8_t* storedName() const { return record + CENTRAL_HEADER_SIZE; }
    const uint8_t* extra() const { return record + CENTRAL_HEADER_SIZE + storedNameLength(); }
    const char* comment() const {
        return reinterpret_cast<const char*>(record + CENTRAL_HEADER_SIZE + storedNameLength() + extraLength());
    }
    uint32_t recordLength() const {
        return static_cast<uint32_t>(CENTRAL_HEADER_SIZE) + storedNameLength() + extraLength() + commentLength();
    }
};

// The fixed part of a local header.
struct LocalHeader {
    uint8_t bytes[LOCAL_HEADER_SIZE] = {};

    uint32_t signature() const { return readLe32(bytes); }
    uint16_t flags() const { return readLe16(bytes + 6); }
    uint32_t crc32() const { return readLe32(bytes + 14); }
    uint16_t nameLength() const { return readLe16(bytes + 26); }
    uint16_t extraLength() const { return readLe16(bytes + 28); }
};
