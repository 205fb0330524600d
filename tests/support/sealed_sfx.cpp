/*
 * Builds a sealed self-extracting file from a stub and a zip. It pads the stub to the record
 * position and writes a configuration block whose first item is the integrity item. It moves the
 * zip's stored offsets past the stub and block and stretches the zip comment over the seal tail,
 * and sealBytes then appends the seal. The block is first built with a zero placeholder, because
 * the item depends on where the archive starts, which depends on the block's size.
 */
#include "support/sealed_sfx.h"

#include <stdexcept>

#include "format/integrity_record.h"
#include "support/config_block_writer.h"

namespace zipfx {

std::string sealedSfx(const std::string& stub, const std::string& zip, const SealOptions& options,
                      SealedLayout* where) {
    const bool isSigned = options.key != nullptr;
    const std::size_t tail = sealedTailSize(isSigned);
    const std::size_t itemSize = isSigned ? INTEGRITY_SIGNED_ITEM_SIZE : INTEGRITY_ITEM_SIZE;

    // The record at the first multiple of its size after the stub, as the builder places it.
    const std::size_t recordAt = (stub.size() + CONFIG_RECORD_SIZE - 1) / CONFIG_RECORD_SIZE * CONFIG_RECORD_SIZE;
    // With a record size of 12, a 100-byte stub puts the record at 108 and a 96-byte stub at 96.
    // The placeholder has the final item's size, so the block built from it already has its final
    // length.
    const std::string placeholder(itemSize, '\0');
    std::string items = cfgblock::item(static_cast<uint32_t>(itemSize), CONFIG_INTEGRITY_TAG, placeholder);
    // The integrity item is the block's first item, so its content starts right after the block
    // header and its own item header.
    const std::size_t itemInBlock = CONFIG_BLOCK_HEADER_SIZE + CONFIG_ITEM_HEADER_SIZE;
    items += options.moreItems;
    const std::string plainBlock = cfgblock::block(options.flags, items);

    Layout archive = parse(zip);
    std::string archiveBytes = zip;
    const std::size_t archiveStart = recordAt + CONFIG_RECORD_SIZE + plainBlock.size();
    // The offsets of the directory and of every local header move past the stub and the block.
    for (std::size_t central : archive.central)
        putLe(archiveBytes, central + CEN_LOCAL_OFFSET, 4,
              le(archiveBytes, central + CEN_LOCAL_OFFSET, 4) + archiveStart);
    putLe(archiveBytes, archive.endRecord + END_DIR_OFFSET, 4,
          le(archiveBytes, archive.endRecord + END_DIR_OFFSET, 4) + archiveStart);
    // The comment length is rewritten below to count the given comment plus the tail, so a zip
    // that already has a comment is refused.
    if (le(archiveBytes, archive.endRecord + END_COMMENT_LENGTH, 2) != 0)
        throw std::runtime_error("the zip already has a comment");
    archiveBytes += options.comment;
    // A 2-byte comment with a tail of T bytes gives T + 2; the tail bytes themselves are appended
    // later by sealBytes.
    putLe(archiveBytes, archive.endRecord + END_COMMENT_LENGTH, 2, options.comment.size() + tail);

    const std::size_t size = archiveStart + archiveBytes.size() + tail;
    IntegrityItem item;
    item.isSigned = isSigned;
    item.setLength = item.firstPartLength = size;
    if (isSigned) item.signer = options.key->publicKey;
    uint8_t content[INTEGRITY_SIGNED_ITEM_SIZE];
    std::string itemBytes(reinterpret_cast<const char*>(content), encodeIntegrityItem(item, content));
    std::string block = plainBlock;
    // The replacement keeps the block's length, and with it archiveStart, only when the encoded
    // item is exactly itemSize bytes.
    block.replace(itemInBlock, itemSize, itemBytes);

    std::string file = stub;
    file.resize(recordAt, '\0');
    file += cfgblock::recordAt(recordAt, block);
    file += archiveBytes;
    std::vector<uint8_t> bytes(file.begin(), file.end());
    const std::vector<uint8_t> sealedItem = sealBytes(bytes, options.key, options.trustedComment);
    // sealBytes derives the item from the final length on its own, so a difference means the
    // length or layout worked out here disagrees with it.
    if (std::string(sealedItem.begin(), sealedItem.end()) != itemBytes)
        throw std::runtime_error("the sealed item differs from the one written");
    file.assign(bytes.begin(), bytes.end());

    if (where) {
        where->stubEnd = stub.size();
        where->blockStart = recordAt;
        where->item = recordAt + CONFIG_RECORD_SIZE + itemInBlock;
        where->archiveStart = archiveStart;
        where->archive = archive;
        // parse read the zip's own offsets, which start at zero, so adding archiveStart turns them
        // into file offsets.
        for (std::size_t& at : where->archive.central) at += archiveStart;
        for (std::size_t& at : where->archive.local) at += archiveStart;
        where->archive.endRecord += archiveStart;
        where->endRecord = where->archive.endRecord;
        where->seal = size - tail;
        where->trailer = size - (isSigned ? SIGNATURE_TRAILER_SIZE : 0);
        where->size = size;
    }
    return file;
}

}  // namespace zipfx
