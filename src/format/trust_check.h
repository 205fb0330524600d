#pragma once
// The check of a file's integrity record and signature, before anything of the file is used: shared by the
// program, which runs it before it writes a byte, and by the builder's --verify and --list.
#include <cstddef>
#include <cstdint>

#include "format/integrity_record.h"
#include "format/minisign_text.h"
#include "format/record_source.h"

enum class TrustVerdict {
    NoRecord,      // neither half of a record: the file is taken as files without one always were
    Sound,         // whole and unchanged; a signed file's signature verifies
    Incomplete,    // shorter than its record says: cut short
    TooLong,       // longer than its record says: bytes were added
    Damaged,       // a byte changed, or one half of the record is missing or damaged
    NotSigned,     // a key was given, and the file carries no signature
    OtherSigner,   // signed, by a key other than the one given
    BadSignature,  // signed with the given key's id, but the signature does not verify with that key
    ReadError,
    NoMemory,
};

struct TrustReport {
    TrustVerdict verdict = TrustVerdict::NoRecord;
    uint64_t length = 0;          // of the file, or of all parts of a split set
    uint64_t expectedLength = 0;  // as the record says; 0 without a record
    bool isSigned = false;
    MinisignSignature signature;   // of a signed file that is Sound: its key id and trusted comment
    bool userKeyVerified = false;  // a key was given, and the signature verifies with it
};

// Checks the bytes of a file (set: every part in order, `length` bytes in all) against the integrity item
// of its configuration block (item null when the block has none). userKey, when given, must have signed it.
TrustReport checkTrust(RecordSource& set, uint64_t length, const uint8_t* item, size_t itemLength,
                       const MinisignPublicKey* userKey);

// The detail of a refusal in the program's words (E20 to E22, whose number refusalMessage gives), for the
// verdicts Incomplete to BadSignature; `name` is the file as shown, userKey the key given. False, and
// nothing written, for the other verdicts.
unsigned refusalMessage(TrustVerdict verdict);
bool refusalDetail(const TrustReport& report, const char* name, const MinisignPublicKey* userKey, char* detail,
                   size_t size);

enum class DigestOutcome { Done, ReadError, NoMemory };

// One pass over the bytes before a seal's digest text, which starts at digestStart: the seal's digest of
// those bytes, and, when signedDigest is not null, the digest a signature signs, of the same bytes followed
// by the rest of the seal as encodeSeal writes it for that digest.
DigestOutcome digestSealedSet(RecordSource& set, uint64_t digestStart, uint8_t sealDigest[DIGEST_SIZE],
                              uint8_t signedDigest[DIGEST_SIZE]);
