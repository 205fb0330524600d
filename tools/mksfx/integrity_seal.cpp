/*
 * Builds the integrity record of the made set in three steps that must come in order. The
 * constructor reads the signing key before anything is written. reserveTail lengthens the last
 * part's archive comment by the tail and appends a seal holding an empty digest. Once every part
 * is whole, seal writes the configuration item into the first part, digests the set, and
 * overwrites the seal and, for a signed file, the signature trailer in that reserved tail. The key
 * and the trusted comment live in the Sealing object between these calls. tailSize sets both how
 * much is reserved and where the seal is written back, so the two steps agree on one offset.
 */
#include "integrity_seal.h"

#include "archive_prefix.h"
#include "end_records.h"
#include "mksfx_error.h"
#include "output_file.h"
#include "part_files_source.h"
#include "password_input.h"

#include "format/byte_string.h"
#include "format/config_block.h"
#include "format/integrity_record.h"
#include "format/trust_check.h"
#include "format/zip_format.h"

#include <sodium.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace mksfx {
namespace {

// The archive comment's length is a 16-bit field, so the existing comment plus the tail must stay
// within this.
constexpr std::size_t COMMENT_LIMIT = 0xFFFF;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What minisign writes by default: the time of signing and the signed file's name. SOURCE_DATE_EPOCH, when
// set, gives the time, so that a build made again with the same key signs the same bytes the same way.
std::string defaultTrustedComment(const std::string& outputPath) {
    // The current time is replaced only by a non-empty, all-digit SOURCE_DATE_EPOCH: "12345" is
    // taken, while "12x" or an empty value leaves the clock's value.
    std::string seconds = std::to_string(std::time(nullptr));
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        epoch && *epoch && std::string_view(epoch).find_first_not_of("0123456789") == std::string_view::npos)
        seconds = epoch;
    // For the output "out/setup.run" and epoch 12345 this gives
    // "timestamp:12345\tfile:setup.run\thashed".
    return "timestamp:" + seconds + "\tfile:" + baseName(outputPath) + "\thashed";
}

}  // namespace

// wanted_ is set even without a key, so an unsigned record is still made; key_ stays null and
// comment_ empty, and isSigned answers false.
Sealing::Sealing(const SigningRequest& request, const std::string& outputPath) : wanted_(true) {
    if (request.keyFile.empty()) return;
    comment_ = request.commentGiven ? request.comment : defaultTrustedComment(outputPath);
    // A comment given with --sign-comment is checked here too. The check comes before the key is
    // read, so a bad comment is refused without asking for a password.
    if (!isTrustedCommentValid(comment_.data(), comment_.size()))
        throw MksfxError(outputPath + ": the output's name does not fit the default trusted comment (at most " +
                         std::to_string(TRUSTED_COMMENT_LIMIT) +
                         " bytes, no control character); give one with --sign-comment");
    // libsodium must be started before readSecretKey or signDigest use it.
    if (sodium_init() < 0) throw MksfxError("the cryptography library cannot start");
    key_ = std::make_unique<SecretKey>();
    // The file is decoded once to learn whether it is encrypted, so a password is read only when
    // one is needed; readSecretKey decodes it again.
    if (secretKeyIsEncrypted(request.keyFile)) {
        Password password;
        readPassword(request.passwordFile, request.keyFile, password);
        readSecretKey(request.keyFile, &password, *key_);
    } else {
        readSecretKey(request.keyFile, nullptr, *key_);
    }
}

std::size_t Sealing::itemSize() const {
    // Three cases: 0 for --no-integrity, the larger signed item when a key was read, otherwise the
    // unsigned item.
    return !wanted_ ? 0 : isSigned() ? INTEGRITY_SIGNED_ITEM_SIZE : INTEGRITY_ITEM_SIZE;
}

void Sealing::checkRoom(const ArchivePrefix& prefix, const std::string& outputPath) const {
    // Nothing to say when no record is wanted or the prefix did make room for the item.
    if (!wanted_ || prefix.hasIntegrityItem()) return;
    const std::string& why = prefix.withoutItemBecause();
    // A signed file is refused, while an unsigned one only warns; without the item, tailSize then
    // answers 0, so no tail is reserved and seal does nothing.
    if (isSigned()) throw MksfxError(outputPath + ": " + why + ", which a signed file needs");
    std::fprintf(stderr, "tavro-mksfx: %s: %s; the file is made without one\n", outputPath.c_str(), why.c_str());
}

std::size_t Sealing::tailSize(const ArchivePrefix& prefix) const {
    return prefix.hasIntegrityItem() ? sealedTailSize(isSigned()) : 0;
}

void Sealing::reserveTail(EndRecords& records, const ArchivePrefix& prefix, const std::string& outputPath) const {
    const std::size_t tail = tailSize(prefix);
    if (tail == 0) return;
    // endRecord is the end record's position in records.bytes; its comment length field lies
    // END_COMMENT_LENGTH bytes into it.
    const std::size_t lengthAt = records.endRecord + zip_format::END_COMMENT_LENGTH;
    const std::size_t comment = readLe16(records.bytes, lengthAt);
    // For example, a 65,500-byte comment with a 100-byte tail reaches 65,600, past the limit, and
    // is refused.
    if (comment + tail > COMMENT_LIMIT)
        throw MksfxError(outputPath + ": the archive comment (" + std::to_string(comment) +
                         " bytes) leaves no room for the integrity record (" + std::to_string(tail) +
                         " bytes) in the 65,535 bytes of a comment (--no-integrity makes the file without it)");
    // The length field is raised before the tail is appended, so the appended bytes are counted as
    // part of the comment.
    writeLe16(records.bytes, lengthAt, static_cast<std::uint16_t>(comment + tail));
    // The seal's fixed text now, as the digest covers it; its digest and the signature come last.
    std::uint8_t seal[SEAL_SIZE];
    // A zero digest only holds the place; seal() writes the real one over the same bytes.
    const std::uint8_t noDigest[DIGEST_SIZE] = {};
    encodeSeal(noDigest, seal);
    records.bytes.append(reinterpret_cast<const char*>(seal), SEAL_SIZE);
    // The rest of the tail, where the signature trailer goes, is padded with newlines until seal()
    // overwrites it.
    records.bytes.append(tail - SEAL_SIZE, '\n');
}

void Sealing::seal(const ArchivePrefix& prefix, const std::vector<OutputFile*>& parts) const {
    // Matches tailSize answering 0: nothing was reserved, so nothing is filled in.
    if (!prefix.hasIntegrityItem()) return;
    std::vector<PartFile> files;
    for (OutputFile* part : parts) {
        // A trailing hole becomes real length first, so each part's size and the bytes read back
        // for the digest match the file.
        part->settleLength();
        files.push_back({part->temporaryPath(), part->size()});
    }
    OutputFile& first = *parts.front();
    OutputFile& last = *parts.back();
    IntegrityItem item;
    item.isSigned = isSigned();
    item.partCount = static_cast<std::uint32_t>(parts.size());
    item.firstPartLength = first.size();
    PartFilesSource source(std::move(files));
    // setLength is the length of the whole set of parts taken together, read from the source built
    // over their temporary files.
    item.setLength = source.length();
    if (key_) item.signer = key_->publicKey;
    std::uint8_t content[INTEGRITY_SIGNED_ITEM_SIZE];
    const std::size_t contentSize = encodeIntegrityItem(item, content);
    // The encoded item passes through descrambleConfig keyed by its offset in the prefix before it
    // goes into the first part at that offset.
    descrambleConfig(content, contentSize, prefix.integrityItemAt());
    // The item is written before the digest is taken, so the digest covers its filled-in values.
    first.writeAt(prefix.integrityItemAt(), std::string_view(reinterpret_cast<const char*>(content), contentSize));

    // sealStart is where the tail begins in the whole set. The digest reaches SEAL_PREFIX_SIZE
    // into it, over the seal's fixed text that reserveTail wrote.
    const std::uint64_t sealStart = item.setLength - tailSize(prefix);
    std::uint8_t digest[DIGEST_SIZE], signedDigest[DIGEST_SIZE];
    // The second digest is asked for only when a signature will be made.
    switch (digestSealedSet(source, sealStart + SEAL_PREFIX_SIZE, digest, isSigned() ? signedDigest : nullptr)) {
    case DigestOutcome::Done:
        break;
    case DigestOutcome::ReadError:
        throw MksfxError(last.temporaryPath() + ": the written file cannot be read back for its integrity record");
    case DigestOutcome::NoMemory:
        throw MksfxError("out of memory");
    }
    std::uint8_t seal[SEAL_SIZE];
    encodeSeal(digest, seal);
    // The tail is the last tailSize bytes of the last part: the seal overwrites its placeholder
    // there, and the trailer follows right after it.
    const std::uint64_t sealInLast = last.size() - tailSize(prefix);
    last.writeAt(sealInLast, std::string_view(reinterpret_cast<const char*>(seal), SEAL_SIZE));
    // An unsigned file is complete once the seal is written.
    if (!key_) return;
    MinisignSignature signature;
    // The signature is made over signedDigest, not the seal's digest, together with the trusted
    // comment chosen in the constructor.
    signDigest(*key_, signedDigest, comment_, signature);
    std::uint8_t trailer[SIGNATURE_TRAILER_SIZE];
    formatSignatureTrailer(signature, trailer);
    last.writeAt(sealInLast + SEAL_SIZE, std::string_view(reinterpret_cast<const char*>(trailer), sizeof trailer));
}

}  // namespace mksfx
