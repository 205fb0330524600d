// Finding the end record and loading the central directory.
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "archive/archive_context.h"
#include "archive/directory_stream.h"
#include "archive/entry_overlap.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "format/end_record_search.h"

namespace {

// The end record is searched from the end of the file backwards, a block at a time; a program file
// without one is read to its start, so the blocks are large (or, when that memory is not to be had, small).
constexpr uint32_t END_SEARCH_BLOCK = 256 * 1024;
constexpr uint32_t END_SEARCH_SMALL_BLOCK = 1024;
// The bytes a block's last candidate reads past the block's end.
constexpr uint32_t END_CARRIED = END_RECORD_SIZE - 1;

uint32_t readThroughContext(Stream&, void* buffer, uint32_t count) {
    return archiveContext()->readArchive(buffer, count);
}

// The end record at `offset` with its comment, in one allocation.
std::unique_ptr<EndRecord> readEndRecord(ArchiveContext& context, uint64_t offset) {
    auto record = std::unique_ptr<EndRecord>(new (std::nothrow) EndRecord);
    if (!record) outOfMemory();
    uint8_t fixed[END_RECORD_SIZE];
    context.archiveStream->seek64(static_cast<int64_t>(offset), SEEK_ORIGIN_BEGIN);
    context.readArchiveExact(fixed, END_RECORD_SIZE);
    const uint16_t commentLength = EndRecordView{fixed}.commentLength();
    record->bytes.reset(new (std::nothrow) uint8_t[END_RECORD_SIZE + commentLength]);
    if (!record->bytes) outOfMemory();
    std::memcpy(record->bytes.get(), fixed, END_RECORD_SIZE);
    record->offset = offset;
    if (commentLength != 0) context.readArchiveExact(record->bytes.get() + END_COMMENT, commentLength);
    return record;
}

}  // namespace

bool findEndRecord(Stream& stream, uint64_t volumeSize, uint64_t* offset,
                   uint32_t (*reader)(Stream&, void*, uint32_t)) {
    // The record nearest the end of the volume whose fixed bytes all lie inside it is taken. The volume is
    // read backwards in large blocks, each byte once: a block's candidates are its own positions, and the
    // last of them reach END_CARRIED bytes into the block after it, which the buffer still holds.
    if (volumeSize < END_RECORD_SIZE) return false;
    std::unique_ptr<uint8_t[]> heap(new (std::nothrow) uint8_t[END_SEARCH_BLOCK + END_CARRIED]);
    uint8_t fallback[END_SEARCH_SMALL_BLOCK + END_CARRIED];
    uint8_t* const buffer = heap ? heap.get() : fallback;
    const uint32_t block = heap ? END_SEARCH_BLOCK : END_SEARCH_SMALL_BLOCK;
    // Each block is read to end where the buffer's last END_CARRIED bytes begin; these hold the `kept`
    // bytes that follow the block in the volume, the first bytes of the block read before.
    uint64_t end = volumeSize - END_CARRIED;
    stream.seek64(static_cast<int64_t>(end), SEEK_ORIGIN_BEGIN);
    uint32_t kept = reader(stream, buffer + block, END_CARRIED);
    while (end != 0) {
        const uint32_t length = end < block ? static_cast<uint32_t>(end) : block;
        const uint64_t start = end - length;
        uint8_t* const at = buffer + (block - length);
        stream.seek64(static_cast<int64_t>(start), SEEK_ORIGIN_BEGIN);
        const uint32_t got = reader(stream, at, length);
        // Only positions whose fixed bytes were all read are candidates: after a short read, only those
        // within the bytes it gave.
        const uint32_t valid = got == length ? length + kept : got;
        const uint32_t candidates = valid >= END_RECORD_SIZE ? valid - (END_RECORD_SIZE - 1) : 0;
        if (const std::optional<size_t> found = findEndRecordIn(at, valid, candidates, EndRecordRule::LastSignature)) {
            *offset = start + *found;
            return true;
        }
        kept = got < END_CARRIED ? got : END_CARRIED;
        std::memmove(buffer + block, at, kept);
        end = start;
    }
    return false;
}

void ArchiveContext::loadDirectory(bool mayStream) {
    if (volumeSize < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    if (moveToLastVolume() && volumeSize < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    uint64_t offset = 0;
    if (!findEndRecord(*archiveStream, volumeSize, &offset, readThroughContext)) formatError(Z_NO_END_RECORD);
    endRecord = readEndRecord(*this, offset);
    readZip64EndRecord();
    if (!openDirectory()) return;
    // A directory in storage order needs no sorting and no list to compare its entries: one pass checks it
    // as the full load would, and the run reads it again chunk by chunk. Any other is held whole.
    if (mayStream && !multiVolume && checkStreamedDirectory(*this)) {
        streamed = true;
        return;
    }
    readAllEntries();
    refuseOverlappingEntries(*this);
}

void ArchiveContext::readCentralDirectory() {
    if (openDirectory()) readAllEntries();
}

bool ArchiveContext::openDirectory() {
    // At most UINT32_MAX: readZip64EndRecord holds a Zip64 count to what its directory can hold.
    entryCount = static_cast<uint32_t>(endRecord->entryTotal());
    while (directoryChunks) directoryChunks = std::move(directoryChunks->next);
    entries.reset();
    entryRecords.reset();
    streamed = false;

    moveToDirectoryDisk();
    const uint32_t signature = centralHeaderSignature();
    const uint64_t directoryOffset = endRecord->directoryPosition();
    if (!seekArchive(directoryOffset)) formatError(Z_PREMATURE_END);
    uint8_t first[SIGNATURE_SIZE] = {};
    // A split set's directory is read from its last part only: the header must stand there.
    if (multiVolume)
        readWithinVolume(first, sizeof first);
    else
        readArchiveExact(first, sizeof first);
    if (readLe32(first) != signature && entryCount != 0) formatError(Z_READ_ERROR);
    seekArchive(directoryOffset);
    return entryCount != 0;
}

void ArchiveContext::readAllEntries() {
    const uint32_t signature = centralHeaderSignature();
    seekArchive(endRecord->directoryPosition());
    entryRecords.reset(new (std::nothrow) CentralEntry[entryCount]);
    entries.reset(new (std::nothrow) CentralEntry*[entryCount]);
    if (!entryRecords || !entries) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);

    uint64_t remaining = endRecord->directoryLength();
    uint32_t taken = 0;
    while (remaining != 0) {
        std::unique_ptr<DirectoryChunk> chunk = readDirectoryChunk(*this, remaining, signature);
        CentralEntry* const firstEntry = &entryRecords[taken];
        uint32_t count = takeChunkEntries(*chunk, signature, firstEntry, &entries[taken], entryCount - taken);
        if (!nameChunkEntries(*chunk, firstEntry, firstEntry + count)) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
        taken += count;
        remaining -= chunk->byteCount;
        chunk->next = std::move(directoryChunks);
        directoryChunks = std::move(chunk);
    }
    if (taken < entryCount) formatError(Z_NO_END_RECORD);
}

void ArchiveContext::showArchiveComment() {
    const uint32_t length = endRecord ? endRecord->fields().commentLength() : 0;
    const uint32_t shown = length > hiddenCommentTail ? length - hiddenCommentTail : 0;
    if (shown != 0) {
        putScrambled(TEXT_COMMENT_LABEL);
        showComment(endRecord->fields().comment(), shown);
    }
    endLine();
}
