#include "driver/trust_gate.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_context.h"
#include "archive/part_set_source.h"
#include "config/sfx_config.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "driver/background_check.h"
#include "platform/platform_file.h"
#include "platform/process.h"
#include "platform/worker_thread.h"
#include "settings/run_settings.h"

namespace {

constexpr char PUBLIC_KEY_VARIABLE[] = "TAVRO_PUBLIC_KEY";
// A .pub file is two short lines; anything much longer is no key file.
constexpr uint32_t KEY_FILE_LIMIT = 4096;
constexpr size_t DETAIL_SIZE = MAX_PATH_SIZE + 160;
constexpr size_t KEY_ID_TEXT_SIZE = 2 * MINISIGN_KEY_ID_SIZE + 1;

// The key the user gave, false when none was given. A value that holds no key ends the run.
bool readUserKey(MinisignPublicKey* key) {
    const char* value = runSettings().publicKey.get();
    if (!value) value = platformEnvironmentValue(PUBLIC_KEY_VARIABLE);
    if (!value || value[0] == '\0') return false;
    if (parsePublicKey(value, std::strlen(value), key)) return true;
    char text[KEY_FILE_LIMIT + 1];
    uint32_t length = 0;
    if (platformReadSmallFile(value, text, sizeof text, &length) == 0 && parsePublicKey(text, length, key)) return true;
    char detail[DETAIL_SIZE];
    std::snprintf(detail, sizeof detail, "no minisign public key in %s", value);
    fatalError(E_SIGNATURE_FAILED, detail, false);
}

// The check that runs beside the run's own work, and what its refusal needs.
struct PendingCheck {
    std::unique_ptr<BackgroundCheck> check;
    const char* name = nullptr;
    MinisignPublicKey userKey;
    bool keyGiven = false;
};

PendingCheck pending;

// Ends the run as the verdict says, unless the file passed.
void enforce(const TrustReport& report, const char* name, const MinisignPublicKey* userKey) {
    switch (report.verdict) {
    case TrustVerdict::NoRecord:
    case TrustVerdict::Sound:
        return;
    case TrustVerdict::ReadError:
        formatError(Z_READ_ERROR, name);
    case TrustVerdict::NoMemory:
        outOfMemory();
    default:
        break;
    }
    char detail[DETAIL_SIZE];
    refusalDetail(report, name, userKey, detail, sizeof detail);
    fatalError(refusalMessage(report.verdict), detail, false);
}

// The hold's settle: what was held goes out when the file passed; when it did not, it is never seen and the
// run ends as the check on this thread would have ended it, before anything else.
void settleCheck() {
    const std::unique_ptr<BackgroundCheck> check = std::move(pending.check);
    if (!check) return;
    const TrustReport report = check->finish();
    if (report.verdict == TrustVerdict::Sound) {
        releaseHeldOutput();
        return;
    }
    dropHeldOutput();
    enforce(report, pending.name, pending.keyGiven ? &pending.userKey : nullptr);
}

// TEST of a file that is not a split set, on two threads: the check runs on the second while this one goes
// on, everything it shows held back until the verdict. The trust answered is the one a sound file gives,
// the only one under which the held output is ever seen. False when the check is to run here, as it does
// for a file whose length already refuses it.
bool startCheckBeside(const char* name, const uint8_t* itemBytes, size_t itemLength, const IntegrityItem& item,
                      const MinisignPublicKey* userKey, ArchiveTrust* expected) {
    if (runSettings().command != Command::Test || item.partCount > 1 || !platformSecondThreadWanted()) return false;
    std::unique_ptr<BackgroundCheck> check = BackgroundCheck::open(name, itemBytes, itemLength, userKey);
    if (!check || check->length() != item.setLength || check->length() < sealedTailSize(item.isSigned)) return false;
    ArchiveTrust trust{TrustReport{}, item.signer};
    trust.report.verdict = TrustVerdict::Sound;
    trust.report.length = trust.report.expectedLength = item.setLength;
    trust.report.isSigned = item.isSigned;
    trust.report.userKeyVerified = userKey != nullptr;
    // The signer shown after the header is the trailer's, which the check reads as it stands.
    uint8_t trailer[SIGNATURE_TRAILER_SIZE];
    if (item.isSigned && (!check->readAt(item.setLength - SIGNATURE_TRAILER_SIZE, trailer, sizeof trailer) ||
                          !readSignatureTrailer(trailer, &trust.report.signature)))
        return false;
    if (!holdOutput(settleCheck)) return false;
    if (!check->start()) {
        dropHeldOutput();
        return false;
    }
    pending.check = std::move(check);
    pending.name = name;
    pending.keyGiven = userKey != nullptr;
    if (userKey) pending.userKey = *userKey;
    *expected = trust;
    return true;
}

}  // namespace

ArchiveTrust checkArchiveTrust(ArchiveContext& context, const SfxConfig& config) {
    MinisignPublicKey userKey;
    const bool keyGiven = readUserKey(&userKey);
    const uint8_t* itemBytes = config.integrityItem();
    const size_t itemLength = config.integrityItemLength();
    // The parts to read are the record's; a damaged item is found by the check itself.
    IntegrityItem item;
    uint32_t partCount = 1;
    if (itemBytes && readIntegrityItem(itemBytes, itemLength, &item) == ItemReading::Taken) {
        partCount = item.partCount;
        ArchiveTrust expected;
        if (startCheckBeside(context.archiveName, itemBytes, itemLength, item, keyGiven ? &userKey : nullptr,
                             &expected)) {
            context.hiddenCommentTail = static_cast<uint32_t>(sealedTailSize(item.isSigned));
            return expected;
        }
    }
    PartSetSource set;
    if (!set.open(context.archiveName, partCount)) outOfMemory();
    const TrustReport report = checkTrust(set, set.length(), itemBytes, itemLength, keyGiven ? &userKey : nullptr);
    enforce(report, context.archiveName, keyGiven ? &userKey : nullptr);
    // The comment shown is the publisher's, without the record's lines at its end.
    if (report.verdict == TrustVerdict::Sound)
        context.hiddenCommentTail = static_cast<uint32_t>(sealedTailSize(report.isSigned));
    return ArchiveTrust{report, item.signer};
}

void settleArchiveTrust() { settleHeldOutput(); }

void showSigner(const ArchiveTrust& trust) {
    const TrustReport& report = trust.report;
    if (report.verdict != TrustVerdict::Sound || !report.isSigned) return;
    char id[KEY_ID_TEXT_SIZE];
    formatKeyId(report.signature.keyId, id);
    endLine();
    if (report.userKeyVerified) {
        putText("Signature verified: key ");
        putText(id);
    } else {
        // The key is the file's own: only the user can tell whether it is the publisher's.
        char key[PUBLIC_KEY_TEXT_SIZE + 1];
        formatPublicKey(trust.signer, key);
        putText("Signed by key ");
        putText(id);
        putText(" (");
        putText(key);
        putText("): compare it with the publisher's key, or give that key with -key=KEY");
    }
    endLine();
    putText("Signed comment: ");
    writeOutsideText(report.signature.trustedComment, report.signature.trustedCommentLength);
}
