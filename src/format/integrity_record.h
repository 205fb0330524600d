#pragma once
// The integrity record of a file the builder makes. It stands in two places, so that a file cut short is
// told from a damaged one and neither half can go missing unnoticed:
// - an item of the configuration block, near the start: the length of the whole file (of every part of a
//   split set), whether it is signed and by which key, and a check of the item itself;
// - the seal, a line at the end of the archive comment of the last part: the BLAKE2b-512 digest of every
//   byte before the digest's own text. A signed file ends with the signature trailer after it, which signs
//   every byte before the trailer (the seal's digest included).
// Readers that do not know them skip the item and show the seal as part of the comment.
#include <cstddef>
#include <cstdint>

#include "format/minisign_text.h"
#include "format/trust_crypto.h"

constexpr uint16_t CONFIG_INTEGRITY_TAG = 0x4954;  // "TI"
constexpr uint16_t INTEGRITY_VERSION = 1;
constexpr uint16_t INTEGRITY_SIGNED = 0x0001;
constexpr size_t INTEGRITY_ITEM_CHECK_SIZE = 16;  // a BLAKE2b digest of the item's other bytes
constexpr size_t INTEGRITY_ITEM_FIXED_SIZE = 24;  // version, flags, part count, set length, first part's length
constexpr size_t INTEGRITY_ITEM_SIZE = INTEGRITY_ITEM_FIXED_SIZE + INTEGRITY_ITEM_CHECK_SIZE;
constexpr size_t INTEGRITY_SIGNED_ITEM_SIZE = INTEGRITY_ITEM_SIZE + MINISIGN_KEY_ID_SIZE + ED25519_KEY_SIZE;

struct IntegrityItem {
    bool isSigned = false;
    uint32_t partCount = 1;
    uint64_t setLength = 0;        // every byte of the file, or of all parts of a split set
    uint64_t firstPartLength = 0;  // the program file's own length
    MinisignPublicKey signer;      // for a signed file
};

enum class ItemReading {
    Taken,
    Damaged,       // wrong size or its check fails
    OtherVersion,  // whole, but of a version this program does not know: as if there were no record
};

ItemReading readIntegrityItem(const uint8_t* content, size_t length, IntegrityItem* item);
// Writes the item's content (INTEGRITY_ITEM_SIZE or INTEGRITY_SIGNED_ITEM_SIZE bytes) and answers its size.
size_t encodeIntegrityItem(const IntegrityItem& item, uint8_t content[INTEGRITY_SIGNED_ITEM_SIZE]);

// ---- The seal ----
constexpr char SEAL_PREFIX[] = "\nTAVRO integrity BLAKE2b-512 ";
constexpr size_t SEAL_PREFIX_SIZE = sizeof SEAL_PREFIX - 1;
constexpr size_t SEAL_DIGEST_TEXT_SIZE = 2 * DIGEST_SIZE;                   // lowercase hex
constexpr size_t SEAL_SIZE = SEAL_PREFIX_SIZE + SEAL_DIGEST_TEXT_SIZE + 1;  // and a line end

// The bytes at the end of the last part's archive comment that the record adds: the seal, and the
// signature trailer of a signed file. The comment the program shows is the rest.
constexpr size_t sealedTailSize(bool isSigned) { return SEAL_SIZE + (isSigned ? SIGNATURE_TRAILER_SIZE : 0); }

void encodeSeal(const uint8_t digest[DIGEST_SIZE], uint8_t seal[SEAL_SIZE]);
// Whether the bytes have the seal's form (its fixed text, hex digits and line end); the digest when they do.
bool readSeal(const uint8_t seal[SEAL_SIZE], uint8_t digest[DIGEST_SIZE]);
// Whether the bytes begin with the seal's fixed text: a seal meant to be there, even if damaged.
bool looksLikeSeal(const uint8_t* bytes, size_t count);
