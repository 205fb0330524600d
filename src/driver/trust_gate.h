#pragma once
// The check of the archive in hand against its integrity record and signature, before anything of it is
// shown or written: a file cut short, changed or signed by another key ends the run here.
#include "format/trust_check.h"

class ArchiveContext;
class SfxConfig;

struct ArchiveTrust {
    TrustReport report;
    MinisignPublicKey signer;  // the key the record names, of a signed archive
};

// Checks the archive (every part of a split set) and ends the run with E20, E21, E22, Z150 or E100 when it
// does not pass; a file without a record passes as such files always did. The user's key comes from KEY or,
// without it, from TAVRO_PUBLIC_KEY. TEST on two threads may check beside the run instead: then what the
// run shows is held back (console/console_output.h) until the verdict, which ends the run as the check here
// would have, nothing held seen; the trust answered is the one the file has when it passes.
ArchiveTrust checkArchiveTrust(ArchiveContext& context, const SfxConfig& config);
// Waits for the verdict of a check beside the run, if one is pending: before the archive is closed.
void settleArchiveTrust();

// After the header of a signed archive that passed: whose key signed it, and its trusted comment.
void showSigner(const ArchiveTrust& trust);
