#pragma once
#include <cstdint>
#include <memory>

class InflateIo {
public:
    virtual ~InflateIo() = default;
    virtual uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) = 0;
    virtual void writeEntryData(const uint8_t* data, uint32_t count) = 0;
};

constexpr int INFLATE_BAD_TABLE = 10, INFLATE_BAD_BLOCK_TYPE = 11, INFLATE_UNEXPECTED_END = 12;

class Inflater {
public:
    static std::unique_ptr<Inflater> create();
    int inflateEntry(InflateIo& io, bool isDeflate);
};
