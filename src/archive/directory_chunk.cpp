#include "archive/directory_chunk.h"

#include <new>

#include "archive/archive_context.h"
#include "console/messages.h"
#include "console/scrambled_text.h"

namespace {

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

// Where to end a chunk of `size` bytes that more directory follows: after the last header it holds whole.
// The headers are walked from the chunk's start, as takeChunkEntries walks them, so that signature bytes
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

}  // namespace

std::unique_ptr<DirectoryChunk> readDirectoryChunk(ArchiveContext& context, uint64_t remaining, uint32_t signature) {
    uint32_t size = remaining < DIRECTORY_CHUNK_LIMIT ? static_cast<uint32_t>(remaining) : DIRECTORY_CHUNK_LIMIT;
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

uint32_t takeChunkEntries(const DirectoryChunk& chunk, uint32_t signature, CentralEntry* first, CentralEntry** pointers,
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
        if (pointers) pointers[taken] = &entry;
        p += entry.recordLength();
        ++taken;
    }
    return taken;
}

bool nameChunkEntries(DirectoryChunk& chunk, CentralEntry* first, CentralEntry* last) {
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
