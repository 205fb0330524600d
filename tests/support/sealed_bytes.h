#pragma once
// Seals bytes in memory as the builder seals a file: the integrity item (returned apart, as the
// configuration block would carry it), the seal at the end, and a minisign signature when a secret key is
// given. For the tests and the fuzz targets of the check; the builder writes files its own way.
#include <cstdint>
#include <string>
#include <vector>

#include "format/minisign_text.h"
#include "format/record_source.h"

struct SigningKey {
    MinisignPublicKey publicKey;
    uint8_t secretKey[64] = {};
};

// A new Ed25519 key pair with a key id derived from `seed`, the same for the same seed.
SigningKey makeSigningKey(uint32_t seed);

// Appends the seal (and, with `key`, the signature trailer with the trusted comment) to `bytes`, and answers
// the integrity item's content for a set of that final length.
std::vector<uint8_t> sealBytes(std::vector<uint8_t>& bytes, const SigningKey* key,
                               const std::string& trustedComment = "timestamp:0\tfile:test");

class MemorySource : public RecordSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    const std::vector<uint8_t>& bytes_;
};
