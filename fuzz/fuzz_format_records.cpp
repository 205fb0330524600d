// The record parsers of the format library, over bytes taken as a whole file: the end-record search under
// both rules, the Zip64 end record it leads to, every central header the bytes hold whole with its Zip64
// values, and the ELF image end. Every position a parser reports must lie inside what it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/central_values.h"
#include "format/elf_image.h"
#include "format/end_record_search.h"
#include "format/zip64_end.h"
#include "format/zip_signatures.h"

namespace {

class MemoryFile final : public RecordSource {
public:
    MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        if (offset > size_ || count > size_ - offset) return false;
        std::memcpy(buffer, data_ + offset, count);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

void check(bool holds) {
    if (!holds) __builtin_trap();
}

void readCentralHeaders(const uint8_t* data, size_t size) {
    const uint32_t signature = centralHeaderSignature();
    for (size_t at = 0; at + zip_format::CENTRAL_HEADER_SIZE <= size; ++at) {
        if (readLe32(data + at) != signature) continue;
        const CentralHeader header{data + at};
        if (header.recordLength() > size - at) continue;
        CentralValues values;
        const Zip64Reading reading = resolveCentralHeader(header, &values);
        check(values.length == header.recordLength());
        if (values.zip64Block) {
            check(*values.zip64BlockAt + zip_format::EXTRA_BLOCK_HEADER_SIZE + values.zip64Block->length <=
                  header.extraOffset() + header.extraLength());
        }
        if (reading == Zip64Reading::Resolved && values.localOffsetAt)
            check(*values.localOffsetAt + zip_format::ZIP64_EXTRA_SIZE_FIELD <= values.length);
        if (reading == Zip64Reading::Resolved && values.diskStartAt)
            check(*values.diskStartAt + zip_format::ZIP64_EXTRA_DISK_FIELD <= values.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    const size_t candidates = size >= zip_format::END_RECORD_SIZE ? size - (zip_format::END_RECORD_SIZE - 1) : 0;
    for (EndRecordRule rule : {EndRecordRule::LastSignature, EndRecordRule::CommentToEnd}) {
        if (const std::optional<size_t> end = findEndRecordIn(data, size, candidates, rule)) {
            check(*end + zip_format::END_RECORD_SIZE <= size);
            const Zip64End zip64 = readZip64End(file, *end);
            if (zip64.reading == Zip64EndReading::Found)
                check(zip64.locator.recordOffset + zip_format::ZIP64_END_RECORD_SIZE <= zip64.locatorOffset);
        }
    }
    readCentralHeaders(data, size);
    elfImageEnd(file);
    return 0;
}
