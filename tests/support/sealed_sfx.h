// Self-extracting files that carry an integrity record, made by hand: the stub, a configuration block with
// the integrity item, the archive (made by Info-ZIP zip, its offsets moved past the block) and the seal (and
// signature trailer) at the end of its comment, counted in the end record's comment length. The builder's
// layout, with what the builder does not make: any key, any trusted comment, any block items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sealed_bytes.h"
#include "support/zip_fixture.h"

namespace zipfx {

struct SealOptions {
    const SigningKey* key = nullptr;  // signed with it when given
    std::string trustedComment = "timestamp:0\tfile:test.sfx\thashed";
    uint16_t flags = 0;     // the configuration block's flags
    std::string moreItems;  // further items of the block, plain (support/config_block_writer.h)
    std::string comment;    // the archive comment before the record's tail
};

// Where the parts of a sealed file stand.
struct SealedLayout {
    std::size_t stubEnd = 0;     // the stub's last byte + 1
    std::size_t blockStart = 0;  // the configuration record
    std::size_t item = 0;        // the integrity item's content
    std::size_t archiveStart = 0;
    std::size_t endRecord = 0;
    std::size_t seal = 0;
    std::size_t trailer = 0;  // == size without a signature
    std::size_t size = 0;
    Layout archive;  // the archive's records, in file offsets
};

// The sealed file of `stub` (its bytes) and the archive `zip` (its bytes, as zip wrote them).
std::string sealedSfx(const std::string& stub, const std::string& zip, const SealOptions& options,
                      SealedLayout* where = nullptr);

}  // namespace zipfx
