#pragma once
// A chunk of the central directory as read: at most DIRECTORY_CHUNK_LIMIT bytes, cut after the last header
// it holds whole, and the steps that take its headers as entries.
#include <cstdint>
#include <memory>

#include "format/zip_format.h"

class ArchiveContext;
struct CentralEntry;

// The chunk size (0xFF58). A header longer than a chunk can never be fitted: it ends the load with Z153.
constexpr uint32_t DIRECTORY_CHUNK_LIMIT = 65368;

// The most headers a chunk of `byteCount` bytes can hold.
constexpr uint32_t chunkEntryRoom(uint32_t byteCount) {
    return byteCount / static_cast<uint32_t>(zip_format::CENTRAL_HEADER_SIZE) + 1;
}
constexpr uint32_t DIRECTORY_CHUNK_ENTRIES = chunkEntryRoom(DIRECTORY_CHUNK_LIMIT);

struct DirectoryChunk {
    std::unique_ptr<DirectoryChunk> next;
    uint32_t byteCount = 0;
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<char[]> decodedNames;  // names of this chunk that are decoded from code page 437
    // When the directory is walked chunk by chunk: the chunk's own entries, in directory order.
    std::unique_ptr<CentralEntry[]> entries;
    uint32_t entryCount = 0;
};

// Reads the next chunk of the directory, at most DIRECTORY_CHUNK_LIMIT of the `remaining` bytes, from where
// the archive stream stands, and leaves the stream where the chunk ends.
std::unique_ptr<DirectoryChunk> readDirectoryChunk(ArchiveContext& context, uint64_t remaining, uint32_t signature);
// Takes the chunk's headers, at most `wanted` of them, into the entries from `first` on (and, when
// `pointers` is not null, a pointer to each into it); garbage between headers is stepped over. Returns how
// many it took.
uint32_t takeChunkEntries(const DirectoryChunk& chunk, uint32_t signature, CentralEntry* first, CentralEntry** pointers,
                          uint32_t wanted);
// Gives the chunk's entries first to last their names; the decoded ones share one allocation per chunk.
bool nameChunkEntries(DirectoryChunk& chunk, CentralEntry* first, CentralEntry* last);
