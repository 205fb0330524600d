#include "driver/trust_gate.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_context.h"
#include "archive/part_set_source.h"
#include "config/sfx_config.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "platform/platform_file.h"
#include "platform/process.h"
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

}  // namespace

ArchiveTrust checkArchiveTrust(ArchiveContext& context, const SfxConfig& config) {
    MinisignPublicKey userKey;
    const bool keyGiven = readUserKey(&userKey);
    const uint8_t* itemBytes = config.integrityItem();
    const size_t itemLength = config.integrityItemLength();
    // The parts to read are the record's; a damaged item is found by the check itself.
    IntegrityItem item;
    uint32_t partCount = 1;
    if (itemBytes && readIntegrityItem(itemBytes, itemLength, &item) == ItemReading::Taken) partCount = item.partCount;
    PartSetSource set;
    if (!set.open(context.archiveName, partCount)) outOfMemory();
    const TrustReport report = checkTrust(set, set.length(), itemBytes, itemLength, keyGiven ? &userKey : nullptr);
    const ArchiveTrust trust{report, item.signer};

    switch (report.verdict) {
    case TrustVerdict::NoRecord:
        return trust;
    case TrustVerdict::Sound:
        // The comment shown is the publisher's, without the record's lines at its end.
        context.hiddenCommentTail = static_cast<uint32_t>(sealedTailSize(report.isSigned));
        return trust;
    case TrustVerdict::ReadError:
        formatError(Z_READ_ERROR, context.archiveName);
    case TrustVerdict::NoMemory:
        outOfMemory();
    default:
        break;
    }
    char detail[DETAIL_SIZE];
    refusalDetail(report, context.archiveName, keyGiven ? &userKey : nullptr, detail, sizeof detail);
    fatalError(refusalMessage(report.verdict), detail, false);
}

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
