// The integrity record and signature check over bytes in memory: every way a file can differ from what was
// sealed gives its own verdict, and only the sealed bytes pass.
#include "format/trust_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/integrity_record.h"
#include "format/minisign_text.h"
#include "support/sealed_bytes.h"

namespace {

// The Mersenne Twister seeded with 7 gives the same bytes on every run, each byte the low eight
// bits of one draw.
std::vector<uint8_t> sampleBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(7);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// An empty item is passed as a null pointer, the form checkTrust gets when there is no record. The
// length given is always the whole vector's size, so cut and lengthened copies are checked at
// their own lengths.
TrustReport check(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& item,
                  const MinisignPublicKey* userKey = nullptr) {
    MemorySource source(bytes);
    return checkTrust(source, bytes.size(), item.empty() ? nullptr : item.data(), item.size(), userKey);
}

}  // namespace

TEST(TrustCheck, SealedBytesPassAndWithoutRecordNothingIsChecked) {
    std::vector<uint8_t> bytes = sampleBytes(3 << 20);  // more than one read
    // plain is copied before sealBytes, which changes bytes in place by adding its seal (the
    // lengths test cuts at bytes.size() - SEAL_SIZE). So plain is the same data with no seal.
    std::vector<uint8_t> plain = bytes;
    std::vector<uint8_t> item = sealBytes(bytes, nullptr);
    TrustReport report = check(bytes, item);
    EXPECT_EQ(report.verdict, TrustVerdict::Sound);
    EXPECT_FALSE(report.isSigned);
    EXPECT_EQ(check(plain, {}).verdict, TrustVerdict::NoRecord);
    SigningKey key = makeSigningKey(1);
    // Passing a user key demands a signature. With no record, or with an unsigned record over
    // sound bytes, the verdict is NotSigned instead of NoRecord or Sound.
    EXPECT_EQ(check(plain, {}, &key.publicKey).verdict, TrustVerdict::NotSigned);
    EXPECT_EQ(check(bytes, item, &key.publicKey).verdict, TrustVerdict::NotSigned);
}

TEST(TrustCheck, LengthsTellCutFromAdded) {
    std::vector<uint8_t> bytes = sampleBytes(5000);
    std::vector<uint8_t> item = sealBytes(bytes, nullptr);
    // Every cut length from nothing up to one byte short, including the point where the seal
    // begins, gives Incomplete and reports both the length found and the sealed length. One byte
    // more gives TooLong instead.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{100}, bytes.size() - SEAL_SIZE, bytes.size() - 1}) {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        TrustReport report = check(shorter, item);
        EXPECT_EQ(report.verdict, TrustVerdict::Incomplete) << cut;
        EXPECT_EQ(report.length, cut);
        EXPECT_EQ(report.expectedLength, bytes.size());
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back('\n');
    EXPECT_EQ(check(longer, item).verdict, TrustVerdict::TooLong);
}

TEST(TrustCheck, EveryChangedByteIsFound) {
    SigningKey key = makeSigningKey(2);
    for (bool isSigned : {false, true}) {
        std::vector<uint8_t> bytes = sampleBytes(2000);
        std::vector<uint8_t> item = sealBytes(bytes, isSigned ? &key : nullptr);
        // The untouched pair must pass first; otherwise each Damaged below would prove nothing.
        ASSERT_EQ(check(bytes, item, isSigned ? &key.publicKey : nullptr).verdict, TrustVerdict::Sound);
        // Each flip of the lowest bit of a file byte, and below of the top bit of an item byte,
        // must give Damaged. No user key is passed here, so the signed round shows that damage is
        // reported without one.
        for (size_t at = 0; at < bytes.size(); ++at) {
            std::vector<uint8_t> changed = bytes;
            changed[at] ^= 0x01;
            EXPECT_EQ(check(changed, item).verdict, TrustVerdict::Damaged) << "signed " << isSigned << " at " << at;
        }
        for (size_t at = 0; at < item.size(); ++at) {
            std::vector<uint8_t> changed = item;
            changed[at] ^= 0x80;
            EXPECT_EQ(check(bytes, changed).verdict, TrustVerdict::Damaged) << "item byte " << at;
        }
    }
}

TEST(TrustCheck, HalfARecordIsDamage) {
    SigningKey key = makeSigningKey(3);
    for (bool isSigned : {false, true}) {
        std::vector<uint8_t> bytes = sampleBytes(1000);
        sealBytes(bytes, isSigned ? &key : nullptr);
        // The configuration block lost its item (a changed byte hid the block): the seal still tells.
        EXPECT_EQ(check(bytes, {}).verdict, TrustVerdict::Damaged) << isSigned;
    }
    std::vector<uint8_t> bytes = sampleBytes(1000);
    std::vector<uint8_t> item = sealBytes(bytes, nullptr);
    // An item one byte longer than the one sealed is damage too, not a separate verdict.
    item.push_back(0);
    EXPECT_EQ(check(bytes, item).verdict, TrustVerdict::Damaged);
}

TEST(TrustCheck, SignatureNamesItsKeyAndRefusesOthers) {
    SigningKey key = makeSigningKey(4), other = makeSigningKey(5);
    std::vector<uint8_t> bytes = sampleBytes(1000);
    // The trusted comment is kept byte for byte, tab separators included, and comes back in
    // report.signature.
    std::vector<uint8_t> item = sealBytes(bytes, &key, "timestamp:1765000000\tfile:setup.run\thashed");
    TrustReport report = check(bytes, item, &key.publicKey);
    EXPECT_EQ(report.verdict, TrustVerdict::Sound);
    EXPECT_TRUE(report.userKeyVerified);
    EXPECT_EQ(std::string(report.signature.trustedComment), "timestamp:1765000000\tfile:setup.run\thashed");
    EXPECT_EQ(0, std::memcmp(report.signature.keyId, key.publicKey.keyId, MINISIGN_KEY_ID_SIZE));
    // userKeyVerified stays false when no user key was given, even though the signature itself
    // passes.
    EXPECT_FALSE(check(bytes, item).userKeyVerified);
    // A different key id gives OtherSigner. A key that carries the signer's id but other key bytes
    // gets as far as the signature check and gives BadSignature.
    EXPECT_EQ(check(bytes, item, &other.publicKey).verdict, TrustVerdict::OtherSigner);
    // Another key that claims the signer's id.
    MinisignPublicKey impostor = other.publicKey;
    std::memcpy(impostor.keyId, key.publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    EXPECT_EQ(check(bytes, item, &impostor).verdict, TrustVerdict::BadSignature);
}

TEST(MinisignText, PublicKeysReadInEveryFormAPublisherGives) {
    SigningKey key = makeSigningKey(6);
    char line[PUBLIC_KEY_TEXT_SIZE + 1];
    formatPublicKey(key.publicKey, line);
    char id[17];
    formatKeyId(key.publicKey.keyId, id);
    // The form a publisher ships: an untrusted comment line naming the key id, then the Base64
    // line.
    std::string file = std::string("untrusted comment: minisign public key ") + id + "\n" + line + "\n";
    for (const std::string& text : {std::string(line), std::string(line) + "\r\n", "  " + std::string(line), file}) {
        MinisignPublicKey read;
        ASSERT_TRUE(parsePublicKey(text.data(), text.size(), &read)) << text;
        EXPECT_EQ(0, std::memcmp(&read, &key.publicKey, sizeof read));
    }
    // Refused inputs: nothing at all, a comment with no key line, a key line cut to 40 characters,
    // a key line with four more Base64 characters, and a 56-character line that starts as a key
    // line does but holds '!' characters.
    for (const std::string& bad :
         {std::string(""), std::string("untrusted comment: x\n"), std::string(line).substr(0, 40),
          std::string(line) + "AAAA", "RWQ" + std::string(53, '!')}) {
        MinisignPublicKey read;
        EXPECT_FALSE(parsePublicKey(bad.data(), bad.size(), &read)) << bad;
    }
}

TEST(MinisignText, KeyIdReadsAsMinisignShowsIt) {
    // minisign's own example: the key whose Base64 line starts RWQQpN5SIn04G has id 1B387D2252DEA410.
    const uint8_t keyId[MINISIGN_KEY_ID_SIZE] = {0x10, 0xA4, 0xDE, 0x52, 0x22, 0x7D, 0x38, 0x1B};
    char text[17];
    // The bytes print from last to first in upper-case hex: keyId[7] = 0x1B comes first and
    // keyId[0] = 0x10 last, 16 characters plus the NUL.
    formatKeyId(keyId, text);
    EXPECT_STREQ(text, "1B387D2252DEA410");
}

TEST(MinisignText, TrailerHoldsTheLongestCommentAndRefusesControls) {
    MinisignSignature signature;
    uint8_t trailer[SIGNATURE_TRAILER_SIZE];
    // A comment of exactly TRUSTED_COMMENT_LIMIT bytes must fit the fixed-size trailer and read
    // back at that length. A single LF inside a comment makes formatting refuse the whole trailer.
    signature.trustedCommentLength = TRUSTED_COMMENT_LIMIT;
    std::memset(signature.trustedComment, 'c', TRUSTED_COMMENT_LIMIT);
    ASSERT_TRUE(formatSignatureTrailer(signature, trailer));
    MinisignSignature read;
    ASSERT_TRUE(readSignatureTrailer(trailer, &read));
    EXPECT_EQ(read.trustedCommentLength, TRUSTED_COMMENT_LIMIT);
    signature.trustedCommentLength = 3;
    std::memcpy(signature.trustedComment, "a\nb", 3);
    EXPECT_FALSE(formatSignatureTrailer(signature, trailer));
}
