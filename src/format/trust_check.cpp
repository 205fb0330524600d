/*
 * Decides, through a RecordSource alone, whether a file or split set is whole, unchanged and, when
 * a key is given, signed by it. checkTrust reads the integrity item and compares its recorded
 * length. It then reads the seal near the end, recomputes its digest with digestSealedSet and, for
 * a signed file, reads and verifies the signature trailer after the seal. refusalMessage and
 * refusalDetail turn the resulting verdict into a message number and a sentence.
 */
#include "format/trust_check.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "format/message_numbers.h"

namespace {

// The digest reads the set in blocks of 1 MiB through one heap buffer.
constexpr size_t READ_SIZE = 1 << 20;

// The length test keeps length - fromEnd from wrapping when the file is shorter than the place
// asked for.
bool sealAt(RecordSource& set, uint64_t length, uint64_t fromEnd) {
    uint8_t prefix[SEAL_PREFIX_SIZE];
    return length >= fromEnd && set.readAt(length - fromEnd, prefix, sizeof prefix) &&
           looksLikeSeal(prefix, sizeof prefix);
}

TrustReport verdict(TrustReport report, TrustVerdict verdict) {
    report.verdict = verdict;
    return report;
}

}  // namespace

DigestOutcome digestSealedSet(RecordSource& set, uint64_t digestStart, uint8_t sealDigest[DIGEST_SIZE],
                              uint8_t signedDigest[DIGEST_SIZE]) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[READ_SIZE]);
    if (!buffer) return DigestOutcome::NoMemory;
    Blake2b digest;
    for (uint64_t offset = 0; offset < digestStart;) {
        size_t count = digestStart - offset < READ_SIZE ? static_cast<size_t>(digestStart - offset) : READ_SIZE;
        if (!set.readAt(offset, buffer.get(), count)) return DigestOutcome::ReadError;
        digest.update(buffer.get(), count);
        offset += count;
    }
    // The copy is taken before finish spends digest. Both digests share the one pass up to
    // digestStart, and only signedPart goes on over the seal's remaining bytes, as encodeSeal
    // writes them for the digest just computed.
    Blake2b signedPart = digest;
    digest.finish(sealDigest);
    if (signedDigest) {
        uint8_t seal[SEAL_SIZE];
        encodeSeal(sealDigest, seal);
        signedPart.update(seal + SEAL_PREFIX_SIZE, SEAL_SIZE - SEAL_PREFIX_SIZE);
        signedPart.finish(signedDigest);
    }
    return DigestOutcome::Done;
}

TrustReport checkTrust(RecordSource& set, uint64_t length, const uint8_t* itemBytes, size_t itemLength,
                       const MinisignPublicKey* userKey) {
    TrustReport report;
    report.length = length;
    IntegrityItem item;
    ItemReading reading = itemBytes ? readIntegrityItem(itemBytes, itemLength, &item) : ItemReading::OtherVersion;
    if (!itemBytes || reading == ItemReading::OtherVersion) {
        // A seal without its item: the configuration block was damaged so that the item cannot be found.
        bool sealed = sealAt(set, length, SEAL_SIZE) || sealAt(set, length, SEAL_SIZE + SIGNATURE_TRAILER_SIZE);
        // Only a missing item with a seal at either possible place is Damaged; an item of another
        // version falls through like a file without a record.
        if (!itemBytes && sealed) return verdict(report, TrustVerdict::Damaged);
        // Without a record, a given key makes the answer NotSigned rather than NoRecord.
        return verdict(report, userKey ? TrustVerdict::NotSigned : TrustVerdict::NoRecord);
    }
    if (reading == ItemReading::Damaged) return verdict(report, TrustVerdict::Damaged);
    report.expectedLength = item.setLength;
    report.isSigned = item.isSigned;
    // The lengths are compared before any digest is read, so a cut or padded file is named as such
    // and not merely as damaged.
    if (length < item.setLength) return verdict(report, TrustVerdict::Incomplete);
    if (length > item.setLength) return verdict(report, TrustVerdict::TooLong);

    // The seal starts sealedTailSize bytes before the end, a size that depends on whether a
    // signature trailer follows it.
    uint64_t sealStart = length - sealedTailSize(item.isSigned);
    uint8_t seal[SEAL_SIZE], stored[DIGEST_SIZE];
    if (!set.readAt(sealStart, seal, SEAL_SIZE)) return verdict(report, TrustVerdict::ReadError);
    if (!readSeal(seal, stored)) return verdict(report, TrustVerdict::Damaged);
    uint8_t computed[DIGEST_SIZE], signedDigest[DIGEST_SIZE];
    // The digest covers every byte up to the seal's digest text, the seal's prefix included.
    switch (digestSealedSet(set, sealStart + SEAL_PREFIX_SIZE, computed, item.isSigned ? signedDigest : nullptr)) {
    case DigestOutcome::Done:
        break;
    case DigestOutcome::ReadError:
        return verdict(report, TrustVerdict::ReadError);
    case DigestOutcome::NoMemory:
        return verdict(report, TrustVerdict::NoMemory);
    }
    if (std::memcmp(computed, stored, DIGEST_SIZE) != 0) return verdict(report, TrustVerdict::Damaged);
    if (!item.isSigned) return verdict(report, userKey ? TrustVerdict::NotSigned : TrustVerdict::Sound);

    uint8_t trailer[SIGNATURE_TRAILER_SIZE];
    // The trailer is the last SIGNATURE_TRAILER_SIZE bytes, after the seal.
    if (!set.readAt(length - SIGNATURE_TRAILER_SIZE, trailer, sizeof trailer))
        return verdict(report, TrustVerdict::ReadError);
    MinisignSignature signature;
    // Checked against the key the file names, the signature covers the trailer's own bytes too: without a
    // key of the user's, a damaged trailer is still found.
    if (!readSignatureTrailer(trailer, &signature) ||
        std::memcmp(signature.keyId, item.signer.keyId, MINISIGN_KEY_ID_SIZE) != 0 ||
        !verifyMinisign(signature, signedDigest, item.signer))
        return verdict(report, TrustVerdict::Damaged);
    // The signature is kept in the report only once it has verified with the key the file itself
    // names.
    report.signature = signature;
    if (userKey) {
        // Key ids are compared first, so a file signed by another key gives OtherSigner and not
        // BadSignature.
        if (std::memcmp(userKey->keyId, signature.keyId, MINISIGN_KEY_ID_SIZE) != 0)
            return verdict(report, TrustVerdict::OtherSigner);
        if (!verifyMinisign(signature, signedDigest, *userKey)) return verdict(report, TrustVerdict::BadSignature);
        report.userKeyVerified = true;
    }
    return verdict(report, TrustVerdict::Sound);
}

// Sound, NoRecord, ReadError and NoMemory fall to the default and give 0: no refusal message.
unsigned refusalMessage(TrustVerdict verdict) {
    switch (verdict) {
    case TrustVerdict::Incomplete:
        return E_FILE_INCOMPLETE;
    case TrustVerdict::TooLong:
    case TrustVerdict::Damaged:
        return E_FILE_DAMAGED;
    case TrustVerdict::NotSigned:
    case TrustVerdict::OtherSigner:
    case TrustVerdict::BadSignature:
        return E_SIGNATURE_FAILED;
    default:
        return 0;
    }
}

bool refusalDetail(const TrustReport& report, const char* name, const MinisignPublicKey* userKey, char* detail,
                   size_t size) {
    // Both ids are formatted before the switch; wanted stays empty when no key was given.
    char signer[2 * MINISIGN_KEY_ID_SIZE + 1], wanted[2 * MINISIGN_KEY_ID_SIZE + 1] = "";
    formatKeyId(report.signature.keyId, signer);
    if (userKey) formatKeyId(userKey->keyId, wanted);
    switch (report.verdict) {
    case TrustVerdict::Incomplete:
        // snprintf cuts the sentence to size. Example: a 1000-byte file whose record says 2048
        // gives "<name> has 1000 of 2048 bytes; download it again".
        std::snprintf(detail, size, "%s has %" PRIu64 " of %" PRIu64 " bytes; download it again", name, report.length,
                      report.expectedLength);
        return true;
    case TrustVerdict::TooLong:
        std::snprintf(detail, size, "%s has %" PRIu64 " bytes, %" PRIu64 " expected; download it again", name,
                      report.length, report.expectedLength);
        return true;
    case TrustVerdict::Damaged:
        std::snprintf(detail, size, "%s does not match its integrity record; download it again", name);
        return true;
    case TrustVerdict::NotSigned:
        std::snprintf(detail, size, "%s is not signed", name);
        return true;
    case TrustVerdict::OtherSigner:
        std::snprintf(detail, size, "%s is signed by key %s, not by key %s", name, signer, wanted);
        return true;
    case TrustVerdict::BadSignature:
        std::snprintf(detail, size, "the signature of %s does not match key %s", name, wanted);
        return true;
    default:
        return false;
    }
}
