/*
 * Walks the central directory one chunk at a time, each chunk carrying its own array of taken and
 * named entries, then drops it. checkStreamedDirectory uses this walk during loading. It tests
 * that local-header offsets rise strictly, and it runs the same overlap check the full load would.
 * This lets a run in storage order skip holding the whole directory.
 */
#include "archive/directory_stream.h"

#include <new>

#include "archive/archive_context.h"
#include "archive/entry_overlap.h"
#include "console/messages.h"

DirectoryStream::DirectoryStream(ArchiveContext& context)
    : context_(context),
      signature_(centralHeaderSignature()),
      offset_(context.endRecord->directoryPosition()),
      remaining_(context.endRecord->directoryLength()) {}

std::unique_ptr<DirectoryChunk> DirectoryStream::next() {
    if (remaining_ == 0) return nullptr;
    // The walk seeks again for each chunk because the archive stream may have moved to entry data
    // since the last call.
    if (!context_.seekArchive(offset_)) formatError(Z_PREMATURE_END);
    std::unique_ptr<DirectoryChunk> chunk = readDirectoryChunk(context_, remaining_, signature_);
    chunk->entries.reset(new (std::nothrow) CentralEntry[chunkEntryRoom(chunk->byteCount)]);
    if (!chunk->entries) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
    CentralEntry* const first = chunk->entries.get();
    // The cap is the count still missing, so taken_ never passes the end record's count. No
    // pointer list is filled, since a streamed directory is not sorted.
    chunk->entryCount = takeChunkEntries(*chunk, signature_, first, nullptr, context_.entryCount - taken_);
    if (!nameChunkEntries(*chunk, first, first + chunk->entryCount)) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
    taken_ += chunk->entryCount;
    offset_ += chunk->byteCount;
    remaining_ -= chunk->byteCount;
    return chunk;
}

bool checkStreamedDirectory(ArchiveContext& context) {
    DirectoryStream stream(context);
    OverlapWalk walk(context, false);
    // The full load compares entries once the whole directory is read: a damaged directory's own message
    // comes first.
    unsigned fault = 0;
    bool any = false;
    uint64_t previous = 0;
    while (std::unique_ptr<DirectoryChunk> chunk = stream.next()) {
        for (uint32_t i = 0; i < chunk->entryCount; ++i) {
            const CentralEntry& entry = chunk->entries[i];
            const uint64_t offset = entry.localHeaderOffset64();
            // Strictly ascending: a sort by place would then leave every entry where it is.
            if (any && offset <= previous) return false;
            any = true;
            previous = offset;
            if (fault == 0) fault = walk.check(entry);
        }
    }
    if (stream.taken() < context.entryCount) formatError(Z_NO_END_RECORD);
    if (fault != 0) formatError(fault);
    return true;
}
