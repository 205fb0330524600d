/*
 * Checks a made file, or a split set reached through its program file, against the integrity
 * record in its config block and an optional minisign key. verifyMadeFile and listTrust both go
 * through checkSet, which gathers the parts present on disk into one source for checkTrust.
 * verdictLine then turns the report into a single line, using refusalDetail's wording when it
 * gives one.
 */
#include "trust_verify.h"

#include "config_block_reading.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "number_text.h"
#include "part_files_source.h"
#include "shown_line.h"
#include "split_set.h"

#include "format/integrity_record.h"
#include "format/message_numbers.h"
#include "format/trust_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mksfx {
namespace {

// A .pub file is taken from one read of at most this many bytes; anything past it is not seen.
constexpr std::size_t KEY_FILE_LIMIT = 4096;

std::string keyIdText(const std::uint8_t keyId[MINISIGN_KEY_ID_SIZE]) {
    // Two characters per id byte, plus the terminating null.
    char text[2 * MINISIGN_KEY_ID_SIZE + 1];
    formatKeyId(keyId, text);
    return text;
}

// The Base64 line itself, or a file that holds it (a .pub file).
MinisignPublicKey publicKeyOf(const std::string& keyText) {
    MinisignPublicKey key;
    // The text is tried as a key line first; only when that fails is it opened as a path.
    if (parsePublicKey(keyText.data(), keyText.size(), &key)) return key;
    char text[KEY_FILE_LIMIT];
    ssize_t length = -1;
    if (int fd = ::open(keyText.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        // A failed open leaves length at -1, which the check below turns into the refusal.
        length = ::read(fd, text, sizeof text);
        ::close(fd);
    }
    if (length < 0 || !parsePublicKey(text, static_cast<std::size_t>(length), &key))
        throw MksfxError("Signature check failed: no minisign public key in " + shownLine(keyText));
    return key;
}

// The set as it stands: the program file, then the parts its record counts, up to the first one missing
// (the set is then shorter than its record says).
std::vector<PartFile> setParts(const std::string& path, const InputFile& file, const std::optional<std::string>& item) {
    // The program file is the first part, with the size InputFile reports.
    std::vector<PartFile> parts{{path, file.size()}};
    IntegrityItem read;
    // Without an item that reads, no part count is known and only the program file is checked.
    if (!item || readIntegrityItem(reinterpret_cast<const std::uint8_t*>(item->data()), item->size(), &read) !=
                     ItemReading::Taken)
        return parts;
    // Parts are looked for from 2 up to the record's count, and the last one is named as the last;
    // a count of 3 looks for parts 2 and 3.
    for (std::uint32_t part = 2; part <= read.partCount; ++part) {
        const std::string name = outputPartPath(path, part, part == read.partCount);
        struct stat facts;
        if (::stat(name.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) break;
        parts.push_back({name, static_cast<std::uint64_t>(facts.st_size)});
    }
    return parts;
}

TrustReport checkSet(const std::string& path, const InputFile& file, const std::optional<std::string>& item,
                     const MinisignPublicKey* key, std::size_t& partCount) {
    std::vector<PartFile> parts = setParts(path, file, item);
    // This is the number of files found, not the number the record counts.
    partCount = parts.size();
    PartFilesSource source(std::move(parts));
    // A missing item goes to checkTrust as a null pointer with length 0.
    const auto* itemBytes = item ? reinterpret_cast<const std::uint8_t*>(item->data()) : nullptr;
    return checkTrust(source, source.length(), itemBytes, item ? item->size() : 0, key);
}

// The program's heading of the refusal: its message text for E20 to E22.
std::string refusalHeading(TrustVerdict verdict) {
    // Every refusal other than these two is worded as a failed signature check.
    switch (refusalMessage(verdict)) {
    case E_FILE_INCOMPLETE:
        return "File incomplete: ";
    case E_FILE_DAMAGED:
        return "File damaged: ";
    default:
        return "Signature check failed: ";
    }
}

std::string signerText(const TrustReport& report) {
    return "signed by key " + keyIdText(report.signature.keyId) + ", trusted comment: " +
           shownLine(std::string_view(report.signature.trustedComment, report.signature.trustedCommentLength));
}

// What is wrong, in the stub's words; for a sound file, what it is.
std::string verdictLine(const std::string& name, const TrustReport& report, const MinisignPublicKey* key,
                        std::size_t partCount) {
    // The name, the longest fixed words and two key ids or two numbers.
    std::vector<char> detail(name.size() + 128);
    // When refusalDetail writes a detail, the line is that refusal under its heading; otherwise
    // the verdict is worded below.
    if (refusalDetail(report, name.c_str(), key, detail.data(), detail.size()))
        return refusalHeading(report.verdict) + detail.data();
    switch (report.verdict) {
    case TrustVerdict::Sound: {
        // A sound 3-part set of 1000 bytes reads "name: sound, 1000 bytes in 3 parts, " followed
        // by the signer or "not signed".
        std::string line = name + ": sound, " + std::to_string(report.length) + " bytes" +
                           (partCount > 1 ? " in " + std::to_string(partCount) + " parts" : std::string()) + ", ";
        if (!report.isSigned) return line + "not signed";
        return line + signerText(report) + (report.userKeyVerified ? " (verified with the key given)" : "");
    }
    case TrustVerdict::NoRecord:
        return name + ": no integrity record";
    case TrustVerdict::ReadError:
        return name + ": cannot be read";
    case TrustVerdict::NoMemory:
        return name + ": out of memory";
    default:
        break;
    }
    // Any other verdict that refusalDetail did not word ends here.
    return name + ": cannot be checked";
}

}  // namespace

int verifyMadeFile(const std::string& path, const std::string& keyText, std::FILE* out) {
    std::optional<MinisignPublicKey> key;
    // A bad key throws before the file is opened.
    if (!keyText.empty()) key = publicKeyOf(keyText);
    InputFile file(path);
    const std::optional<std::string> item = integrityItemOf(findConfigBlock(file));
    std::size_t partCount = 1;
    const TrustReport report = checkSet(path, file, item, key ? &*key : nullptr, partCount);
    std::fprintf(out, "%s\n", verdictLine(shownLine(path), report, key ? &*key : nullptr, partCount).c_str());
    // With a key given, a sound file that the key did not verify still exits 1.
    const bool sound = report.verdict == TrustVerdict::Sound && (!key || report.userKeyVerified);
    return sound ? 0 : 1;
}

void listTrust(const std::string& path, const InputFile& file, const std::optional<std::string>& item, std::FILE* out) {
    std::size_t partCount = 1;
    // The seal is checked without a user key, so userKeyVerified plays no part here.
    const TrustReport report = checkSet(path, file, item, nullptr, partCount);
    if (report.verdict == TrustVerdict::NoRecord) {
        std::fprintf(out, "integrity record: none\n");
        return;
    }
    // The length the record states, with thousands separators.
    std::fprintf(out, "integrity record: %s bytes, sealed; ", withCommas(report.expectedLength).c_str());
    if (report.verdict != TrustVerdict::Sound) {
        std::fprintf(out, "the seal does not check: %s\n",
                     verdictLine(shownLine(path), report, nullptr, partCount).c_str());
        return;
    }
    std::fprintf(out, "the seal checks%s\n", report.isSigned ? ", signed" : ", not signed");
    if (!report.isSigned) return;
    IntegrityItem read;
    // The report carries the key id, but the signer's full public key is read from the record
    // again.
    readIntegrityItem(reinterpret_cast<const std::uint8_t*>(item->data()), item->size(), &read);
    // Room for the key's text plus the terminating null.
    char publicKey[PUBLIC_KEY_TEXT_SIZE + 1];
    formatPublicKey(read.signer, publicKey);
    std::fprintf(out, "  signer: key %s, public key %s\n", keyIdText(read.signer.keyId).c_str(), publicKey);
    std::fprintf(
        out, "  trusted comment: %s\n",
        shownLine(std::string_view(report.signature.trustedComment, report.signature.trustedCommentLength)).c_str());
}

}  // namespace mksfx
