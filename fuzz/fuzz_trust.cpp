// The check of a file against its integrity record and signature. Input: one byte of choices, the length
// of the content and the content, then changes. The content is sealed as the builder seals a file (signed
// or not), the changes are made to the sealed bytes or to the item, and the check runs with the user's key
// chosen. A set that was changed and still comes out Sound aborts; so does a file left as it was that does
// not pass. In raw mode (bit 3) the input is taken as item and file bytes as they are, for any item, seal
// and trailer bytes at all.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/trust_check.h"
#include "sealed_bytes.h"
#include "sfx_runner.h"

namespace {

struct Keys {
    SigningKey signer = makeSigningKey(1);
    SigningKey other = makeSigningKey(2);
    MinisignPublicKey sameIdOtherKey;
    Keys() {
        sameIdOtherKey = other.publicKey;
        std::memcpy(sameIdOtherKey.keyId, signer.publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    }
};

const Keys& keys() {
    static const Keys made;
    return made;
}

// The user's key: none, the signer's, another, or another with the signer's key id.
const MinisignPublicKey* userKey(uint8_t choice) {
    switch (choice >> 1 & 3) {
    case 0:
        return nullptr;
    case 1:
        return &keys().signer.publicKey;
    case 2:
        return &keys().other.publicKey;
    default:
        return &keys().sameIdOtherKey;
    }
}

// Each change: a kind, a place, a value. 0 changes a byte of the file, 1 cuts the file there, 2 appends a
// byte, 3 changes a byte of the item.
void change(FuzzInput& input, std::vector<uint8_t>& bytes, std::vector<uint8_t>& item) {
    const uint8_t kind = input.byte();
    const uint32_t place = input.u32();
    const uint8_t value = input.byte();
    switch (kind & 3) {
    case 0:
        if (!bytes.empty()) bytes[place % bytes.size()] ^= value ? value : 1;
        break;
    case 1:
        if (!bytes.empty()) bytes.resize(place % bytes.size());
        break;
    case 2:
        bytes.push_back(value);
        break;
    default:
        if (!item.empty()) item[place % item.size()] ^= value ? value : 1;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    const MinisignPublicKey* key = userKey(choice);

    if (choice & 8) {
        // Raw: an item of up to 255 bytes, then the file.
        std::vector<uint8_t> item(input.byte());
        for (uint8_t& b : item) b = input.byte();
        std::vector<uint8_t> bytes(input.rest(), input.rest() + input.restSize());
        MemorySource source(bytes);
        checkTrust(source, bytes.size(), (choice & 0x10) ? nullptr : item.data(), item.size(), key);
        return 0;
    }

    const bool isSigned = choice & 1;
    size_t contentLength = input.u16();
    if (contentLength > input.restSize()) contentLength = input.restSize();
    std::vector<uint8_t> bytes(input.rest(), input.rest() + contentLength);
    FuzzInput changes(input.rest() + contentLength, input.restSize() - contentLength);
    std::vector<uint8_t> item = sealBytes(bytes, isSigned ? &keys().signer : nullptr);
    const std::vector<uint8_t> sealed = bytes, sealedItem = item;
    while (changes.restSize() != 0) change(changes, bytes, item);

    MemorySource source(bytes);
    const TrustReport report = checkTrust(source, bytes.size(), item.data(), item.size(), key);
    const bool changed = bytes != sealed || item != sealedItem;
    if (changed && report.verdict == TrustVerdict::Sound) std::abort();
    if (!changed) {
        // As sealed: Sound, unless a key was given that did not sign it.
        const TrustVerdict expected = !key                              ? TrustVerdict::Sound
                                      : !isSigned                       ? TrustVerdict::NotSigned
                                      : key == &keys().signer.publicKey ? TrustVerdict::Sound
                                      : key == &keys().other.publicKey  ? TrustVerdict::OtherSigner
                                                                        : TrustVerdict::BadSignature;
        if (report.verdict != expected) std::abort();
    }
    return 0;
}
