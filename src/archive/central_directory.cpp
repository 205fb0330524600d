// Finding the end record and loading the central directory.
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "archive/archive_context.h"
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

// The directory is read in chunks of at most this many bytes (0xFF58), each cut after the last header it
// holds whole. A header longer than a chunk can never be fitted: it ends the load with Z153.
constexpr uint32_t CHUNK_LIMIT = 65368;

uint32_t readThroughContext(Stream&, void* buffer, uint32_t count) {
    return archiveContext()->readArchive(buffer, count);
}

// A name is used as stored when it is UTF-8 (flagged, or made on Unix) or plain ASCII; otherwise it is
// decoded from code page 437, whose characters take up to three bytes in UTF-8.
constexpr size_t UTF8_BYTES_PER_CP437 = 3;

bool nameNeedsDecoding(const CentralEntry& entry) {
    if ((entry.flags() & FLAG_UTF8_NAME) || entry.hostSystem() == HOST_UNIX) return false;
    const uint8_t* name = entry.storedName();
    for (uint16_t i = 0; i < entry.storedNameLength(); ++i)
        if (name[i] >= 0x80) return true;
    return false;
}

// Room for a decoded name and its terminating NUL.
size_t decodedRoom(const CentralEntry& entry) {
    return static_cast<size_t>(entry.storedNameLength()) * UTF8_BYTES_PER_CP437 + 1;
}

// Gives the chunk's entries first to last their names; the decoded ones share one allocation per chunk.
bool nameEntries(DirectoryChunk& chunk, CentralEntry* first, CentralEntry* last) {
    size_t decodedSize = 0;
    for (CentralEntry* e = first; e != last; ++e)
        if (nameNeedsDecoding(*e)) decodedSize += decodedRoom(*e);
    if (decodedSize != 0) {
        chunk.decodedNames.reset(new (std::nothrow) char[decodedSize]);
        if (!chunk.decodedNames) return false;
    }
    char* pool = chunk.decodedNames.get();
    for (CentralEntry* e = first; e != last; ++e) {
        const char* stored = reinterpret_cast<const char*>(e->storedName());
        if (!nameNeedsDecoding(*e)) {
            e->name = stored;
            e->nameLength = e->storedNameLength();
            continue;
        }
        size_t room = decodedRoom(*e);
        e->name = pool;
        e->nameLength =
            static_cast<uint32_t>(convertNameCharset(pool, room, stored, e->storedNameLength(), CHARSET_CP437_TO_UTF8));
        pool += room;
    }
    return true;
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

// Where to end a chunk of `size` bytes that more directory follows: after the last header it holds whole.
// The headers are walked from the chunk's start, as takeEntries walks them, so that signature bytes
// inside a name or an extra field cannot move the cut. 0 when not even the first header fits.
uint32_t chunkCut(const uint8_t* bytes, uint32_t size, uint32_t signature) {
    uint32_t p = 0;
    uint32_t lastEnd = 0;
    while (p + SIGNATURE_SIZE <= size) {
        if (readLe32(bytes + p) != signature) {
            ++p;
            continue;
        }
        uint32_t length = p + CENTRAL_HEADER_SIZE <= size ? CentralEntry::recordLength(bytes + p) : 0;
        if (length == 0 || p + length > size) return p;
        p += length;
        lastEnd = p;
    }
    if (p == size) return size;
    // Bytes skipped at the end may begin a signature that the next chunk completes. (A chunk that the end
    // of a part cut short may hold fewer bytes than a signature.)
    const uint32_t partialSignature = size > SIGNATURE_SIZE - 1 ? size - (SIGNATURE_SIZE - 1) : 0;
    return lastEnd > partialSignature ? lastEnd : partialSignature;
}

// Reads the next chunk of the directory, at most CHUNK_LIMIT of the `remaining` bytes, and leaves the
// stream where the chunk ends.
std::unique_ptr<DirectoryChunk> readChunk(ArchiveContext& context, uint64_t remaining, uint32_t signature) {
    uint32_t size = remaining < CHUNK_LIMIT ? static_cast<uint32_t>(remaining) : CHUNK_LIMIT;
    // A split set's directory stands in its last part; a chunk never reaches past the part.
    if (context.multiVolume) size = context.chunkInVolume(size);
    auto chunk = std::unique_ptr<DirectoryChunk>(new (std::nothrow) DirectoryChunk);
    if (!chunk) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
    chunk->bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!chunk->bytes) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
    context.readArchiveExact(chunk->bytes.get(), size);
    if (size != remaining) {
        uint32_t cut = chunkCut(chunk->bytes.get(), size, signature);
        if (cut == 0) formatError(Z_PREMATURE_END);
        if (cut != size) {
            context.archiveStream->seek64(-static_cast<int64_t>(size - cut), SEEK_ORIGIN_CURRENT);
            size = cut;
        }
    }
    chunk->byteCount = size;
    return chunk;
}

// Takes the chunk's headers, at most `wanted` of them, into the entries from `first` on; garbage between
// headers is stepped over. Returns how many it took.
uint32_t takeEntries(const DirectoryChunk& chunk, uint32_t signature, CentralEntry* first, CentralEntry** pointers,
                     uint32_t wanted) {
    const uint8_t* bytes = chunk.bytes.get();
    uint32_t taken = 0;
    uint32_t p = 0;
    while (p + SIGNATURE_SIZE <= chunk.byteCount && taken < wanted) {
        if (readLe32(bytes + p) != signature) {
            ++p;
            continue;
        }
        CentralEntry& entry = first[taken];
        if (p + CENTRAL_HEADER_SIZE > chunk.byteCount) formatError(Z_PREMATURE_END);
        entry.record = bytes + p;
        if (p + entry.recordLength() > chunk.byteCount) formatError(Z_PREMATURE_END);
        // The Zip64 block must hold every value its marks ask for: it is read again whenever a size or
        // place is wanted.
        CentralValues values;
        if (entry.hasZip64Mark() && resolveCentralHeader(entry, &values) == Zip64Reading::Short)
            formatError(Z_PREMATURE_END);
        pointers[taken] = &entry;
        p += entry.recordLength();
        ++taken;
    }
    return taken;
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

void ArchiveContext::loadDirectory() {
    if (volumeSize < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    if (moveToLastVolume() && volumeSize < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    uint64_t offset = 0;
    if (!findEndRecord(*archiveStream, volumeSize, &offset, readThroughContext)) formatError(Z_NO_END_RECORD);
    endRecord = readEndRecord(*this, offset);
    readZip64EndRecord();
    readCentralDirectory();
    refuseOverlappingEntries(*this);
}

void ArchiveContext::readCentralDirectory() {
    // At most UINT32_MAX: readZip64EndRecord holds a Zip64 count to what its directory can hold.
    entryCount = static_cast<uint32_t>(endRecord->entryTotal());
    while (directoryChunks) directoryChunks = std::move(directoryChunks->next);
    entries.reset();
    entryRecords.reset();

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
    if (entryCount == 0) return;

    entryRecords.reset(new (std::nothrow) CentralEntry[entryCount]);
    entries.reset(new (std::nothrow) CentralEntry*[entryCount]);
    if (!entryRecords || !entries) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);

    uint64_t remaining = endRecord->directoryLength();
    uint32_t taken = 0;
    while (remaining != 0) {
        std::unique_ptr<DirectoryChunk> chunk = readChunk(*this, remaining, signature);
        CentralEntry* const firstEntry = &entryRecords[taken];
        uint32_t count = takeEntries(*chunk, signature, firstEntry, &entries[taken], entryCount - taken);
        if (!nameEntries(*chunk, firstEntry, firstEntry + count)) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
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
