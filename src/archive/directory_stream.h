#pragma once
// The central directory walked chunk by chunk from its start, each chunk with its own entries, so that
// what is held stays the same whatever the count of entries. The walk keeps its own place: the archive
// stream may move to the entries' data between two chunks.
#include <cstdint>
#include <memory>

#include "archive/directory_chunk.h"

class ArchiveContext;

class DirectoryStream {
public:
    // From the start of the directory that openDirectory found.
    explicit DirectoryStream(ArchiveContext& context);

    // The next chunk, its entries taken and named (a chunk of garbage holds none); nullptr past the end.
    // Each chunk is the caller's: at most the chunks it keeps are held.
    std::unique_ptr<DirectoryChunk> next();
    // The entries taken so far; never more than the directory's count.
    uint32_t taken() const { return taken_; }

private:
    ArchiveContext& context_;
    uint32_t signature_;
    uint64_t offset_;     // where the next chunk starts
    uint64_t remaining_;  // the directory's bytes from there
    uint32_t taken_ = 0;
};

// Walks the loaded end record's directory once, as the full load would read it, ending the run with the
// same message for a damaged one (and for entries that share bytes); true when its entries stand strictly
// in storage order, so that a run in natural order may walk it chunk by chunk. False as soon as an entry
// stands before the one listed ahead of it (the directory is then to be held whole).
bool checkStreamedDirectory(ArchiveContext& context);
