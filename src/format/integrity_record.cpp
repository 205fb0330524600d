/*
 * Reads and writes the integrity item and the seal line. An item is checked first by its BLAKE2b
 * check, then by version, size and consistency. encodeIntegrityItem writes the same layout with
 * its check appended. encodeSeal and readSeal map a digest to and from lowercase hex after
 * SEAL_PREFIX.
 */
#include "format/integrity_record.h"

#include <cstring>

#include "format/little_endian.h"

namespace {

void itemCheck(const uint8_t* content, size_t length, uint8_t check[INTEGRITY_ITEM_CHECK_SIZE]) {
    Blake2b digest(INTEGRITY_ITEM_CHECK_SIZE);
    digest.update(content, length);
    digest.finish(check);
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Uppercase digits give -1, so only the lowercase text that encodeSeal writes can be read.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ItemReading readIntegrityItem(const uint8_t* content, size_t length, IntegrityItem* item) {
    if (length < INTEGRITY_ITEM_SIZE) return ItemReading::Damaged;
    uint8_t check[INTEGRITY_ITEM_CHECK_SIZE];
    size_t checked = length - INTEGRITY_ITEM_CHECK_SIZE;
    // The check covers every byte before the last INTEGRITY_ITEM_CHECK_SIZE, the same span
    // encodeIntegrityItem hashed. It comes before the version test, so a damaged item of any
    // version reads as Damaged.
    itemCheck(content, checked, check);
    if (std::memcmp(check, content + checked, INTEGRITY_ITEM_CHECK_SIZE) != 0) return ItemReading::Damaged;
    if (readLe16(content) != INTEGRITY_VERSION) return ItemReading::OtherVersion;
    uint16_t flags = readLe16(content + 2);
    IntegrityItem read;
    read.isSigned = (flags & INTEGRITY_SIGNED) != 0;
    // An unsigned item is exactly 24 + 16 = 40 bytes; a signed one adds the key id and the key.
    if (length != (read.isSigned ? INTEGRITY_SIGNED_ITEM_SIZE : INTEGRITY_ITEM_SIZE)) return ItemReading::Damaged;
    read.partCount = readLe32(content + 4);
    read.setLength = readLe64(content + 8);
    read.firstPartLength = readLe64(content + 16);
    // There is one part exactly when the first part is the whole set, and the set must hold at
    // least the seal and any trailer.
    if (read.partCount == 0 || read.firstPartLength > read.setLength ||
        (read.partCount == 1) != (read.firstPartLength == read.setLength) ||
        read.setLength < sealedTailSize(read.isSigned))
        return ItemReading::Damaged;
    if (read.isSigned) {
        std::memcpy(read.signer.keyId, content + INTEGRITY_ITEM_FIXED_SIZE, MINISIGN_KEY_ID_SIZE);
        std::memcpy(read.signer.key, content + INTEGRITY_ITEM_FIXED_SIZE + MINISIGN_KEY_ID_SIZE, ED25519_KEY_SIZE);
    }
    *item = read;
    return ItemReading::Taken;
}

size_t encodeIntegrityItem(const IntegrityItem& item, uint8_t content[INTEGRITY_SIGNED_ITEM_SIZE]) {
    writeLe16(content, INTEGRITY_VERSION);
    writeLe16(content + 2, item.isSigned ? INTEGRITY_SIGNED : 0);
    writeLe32(content + 4, item.partCount);
    writeLe64(content + 8, item.setLength);
    writeLe64(content + 16, item.firstPartLength);
    size_t length = INTEGRITY_ITEM_FIXED_SIZE;
    if (item.isSigned) {
        std::memcpy(content + length, item.signer.keyId, MINISIGN_KEY_ID_SIZE);
        std::memcpy(content + length + MINISIGN_KEY_ID_SIZE, item.signer.key, ED25519_KEY_SIZE);
        length += MINISIGN_KEY_ID_SIZE + ED25519_KEY_SIZE;
    }
    // The check goes right after the content, making 40 bytes in all for an unsigned item.
    itemCheck(content, length, content + length);
    return length + INTEGRITY_ITEM_CHECK_SIZE;
}

void encodeSeal(const uint8_t digest[DIGEST_SIZE], uint8_t seal[SEAL_SIZE]) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::memcpy(seal, SEAL_PREFIX, SEAL_PREFIX_SIZE);
    for (size_t i = 0; i < DIGEST_SIZE; ++i) {
        // Each byte becomes two hex digits, high nibble first: 0x3A becomes "3a".
        seal[SEAL_PREFIX_SIZE + 2 * i] = static_cast<uint8_t>(HEX[digest[i] >> 4]);
        seal[SEAL_PREFIX_SIZE + 2 * i + 1] = static_cast<uint8_t>(HEX[digest[i] & 0x0F]);
    }
    seal[SEAL_SIZE - 1] = '\n';
}

bool readSeal(const uint8_t seal[SEAL_SIZE], uint8_t digest[DIGEST_SIZE]) {
    if (!looksLikeSeal(seal, SEAL_SIZE) || seal[SEAL_SIZE - 1] != '\n') return false;
    for (size_t i = 0; i < DIGEST_SIZE; ++i) {
        int high = hexValue(seal[SEAL_PREFIX_SIZE + 2 * i]), low = hexValue(seal[SEAL_PREFIX_SIZE + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // When this returns false, digest may already hold the bytes decoded before the bad digit.
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool looksLikeSeal(const uint8_t* bytes, size_t count) {
    return count >= SEAL_PREFIX_SIZE && std::memcmp(bytes, SEAL_PREFIX, SEAL_PREFIX_SIZE) == 0;
}
