// Finding the end record and loading the central directory.
#include <cstring>
#include <new>

#include "archive/archive_context.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "console/scrambled_text.h"

namespace {

constexpr uint32_t END_SEARCH_WINDOW = 1024;
constexpr uint32_t END_SEARCH_STEP = 1002;
constexpr uint32_t CHUNK_LIMIT = 65368;



uint32_t readThroughContext(Stream&, void* buffer, uint32_t count) {
    return archiveContext()->readArchive(buffer, count);
}

// A name is used as stored when it is UTF-8 (flagged, or made on Unix) or plain ASCII; otherwise it is
// decoded from code page 437, which can make it up to three times as long.
bool nameNeedsDecoding(const CentralEntry& entry) {
    if ((entry.flags() & FLAG_UTF8_NAME) || entry.hostSystem() == HOST_UNIX) return false;
    const uint8_t* name = entry.storedName();
    for (uint16_t i = 0; i < entry.storedNameLength(); ++i)
        if (name[i] >= 0x80) return true;
    return false;
}

// Gives the chunk's entries first to last their names; the decoded ones share one allocation per chunk.
bool nameEntries(DirectoryChunk& chunk, CentralEntry* first, CentralEntry* last) {
    size_t decodedSize = 0;
    for (CentralEntry* e = first; e != last; ++e)
        if (nameNeedsDecoding(*e)) decodedSize += static_cast<size_t>(e->storedNameLength()) * 3 + 1;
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
        size_t room = static_cast<size_t>(e->storedNameLength()) * 3 + 1;
        e->name = pool;
        e->nameLength = static_cast<uint32_t>(
            convertNameCharset(pool, room, stored, e->storedNameLength(), CHARSET_CP437_TO_UTF8));
        pool += room;
    }
    return true;
}

}  // namespace

bool findEndRecord(Stream& stream, uint32_t volumeSize, uint32_t* offset,
                   uint32_t (*reader)(Stream&, void*, uint32_t)) {
    uint8_t buffer[END_SEARCH_WINDOW];
    uint32_t window = volumeSize < END_SEARCH_WINDOW ? volumeSize : END_SEARCH_WINDOW;
    if (window < END_RECORD_SIZE) return false;
    uint32_t start = volumeSize - window;
    uint32_t scan = window - 18;
    const uint32_t signature = endRecordSignature();
    for (;;) {
        stream.seek(static_cast<int32_t>(start), SEEK_ORIGIN_BEGIN);
        uint32_t got = reader(stream, buffer, scan + 18);
        // Only positions whose 22 fixed bytes were all read are candidates.
        uint32_t usable = got >= scan + 18 ? scan : (got >= END_RECORD_SIZE ? got - 18 : 0);
        if (const uint8_t* found = findLastDword(signature, buffer, usable)) {
            *offset = start + static_cast<uint32_t>(found - buffer);
            return true;
        }
        if (start == 0) return false;
        if (start <= END_SEARCH_STEP) {
            scan = start;
            start = 0;
        } else {
            start -= END_SEARCH_STEP;
        }
    }
}

void ArchiveContext::loadDirectory() {
    uint32_t window = volumeSize < END_SEARCH_WINDOW ? volumeSize : END_SEARCH_WINDOW;
    if (window < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    if (moveToLastVolume()) {
        window = volumeSize < END_SEARCH_WINDOW ? volumeSize : END_SEARCH_WINDOW;
        if (window < END_RECORD_SIZE) formatError(Z_TOO_SMALL);
    }
    uint32_t offset = 0;
    if (!findEndRecord(*archiveStream, volumeSize, &offset, readThroughContext)) formatError(Z_NO_END_RECORD);

    auto record = std::unique_ptr<EndRecord>(new (std::nothrow) EndRecord);
    if (!record) outOfMemory();
    uint8_t fixed[END_RECORD_SIZE];
    archiveStream->seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN);
    readArchiveExact(fixed, END_RECORD_SIZE);
    uint16_t commentLength = readLe16(fixed + 20);
    record->bytes.reset(new (std::nothrow) uint8_t[END_RECORD_SIZE + commentLength]);
    if (!record->bytes) outOfMemory();
    std::memcpy(record->bytes.get(), fixed, END_RECORD_SIZE);
    record->offset = offset;
    if (commentLength != 0) readArchiveExact(record->bytes.get() + END_RECORD_SIZE, commentLength);
    endRecord = std::move(record);
    readCentralDirectory();
}

void ArchiveContext::readCentralDirectory() {
    entryCount = endRecord->totalEntryCount();
    while (directoryChunks) directoryChunks = std::move(directoryChunks->next);
    entries.reset();
    entryRecords.reset();

    moveToDirectoryDisk();
    const uint32_t signature = centralHeaderSignature();
    const uint32_t directoryOffset = endRecord->directoryOffset();
    if (archiveStream->seek(static_cast<int32_t>(directoryOffset), SEEK_ORIGIN_BEGIN) != directoryOffset)
        formatError(Z_PREMATURE_END);
    uint8_t first[4] = {};
    // A split set's directory is read from its last part only: the header must stand there.
    if (multiVolume)
        readWithinVolume(first, sizeof first);
    else
        readArchiveExact(first, sizeof first);
    if (readLe32(first) != signature && entryCount != 0) formatError(Z_READ_ERROR);
    archiveStream->seek(static_cast<int32_t>(directoryOffset), SEEK_ORIGIN_BEGIN);
    if (entryCount == 0) return;

    entryRecords.reset(new (std::nothrow) CentralEntry[entryCount]);
    entries.reset(new (std::nothrow) CentralEntry*[entryCount]);
    if (!entryRecords || !entries) fatalError(103, "", false);

    uint32_t remaining = endRecord->directorySize();
    uint32_t missing = entryCount;
    uint32_t index = 0;
    while (remaining != 0) {
        uint32_t chunk = remaining < CHUNK_LIMIT ? remaining : CHUNK_LIMIT;
        if (multiVolume) chunk = chunkInVolume(chunk);
        auto node = std::unique_ptr<DirectoryChunk>(new (std::nothrow) DirectoryChunk);
        if (!node) fatalError(103, "", false);
        node->bytes.reset(new (std::nothrow) uint8_t[chunk]);
        if (!node->bytes) fatalError(103, "", false);
        uint8_t* bytes = node->bytes.get();
        readArchiveExact(bytes, chunk);
        if (chunk != remaining) {
            // More directory follows: end the chunk where the last header it holds whole ends. The headers
            // are walked from the chunk's start, as the entries are taken below, so that signature bytes
            // inside a name or an extra field cannot move the cut.
            uint32_t cut = chunk;
            uint32_t p = 0;
            uint32_t lastEnd = 0;
            while (p + 4 <= chunk) {
                if (readLe32(bytes + p) != signature) {
                    ++p;
                    continue;
                }
                uint32_t length = p + CENTRAL_HEADER_SIZE <= chunk
                                      ? static_cast<uint32_t>(CENTRAL_HEADER_SIZE) + readLe16(bytes + p + 28) +
                                            readLe16(bytes + p + 30) + readLe16(bytes + p + 32)
                                      : 0;
                if (length == 0 || p + length > chunk) {
                    cut = p;
                    break;
                }
                p += length;
                lastEnd = p;
            }
            // Bytes skipped at the end may begin a signature that the next chunk completes.
            // (A chunk cut short by the end of its volume may hold fewer than three bytes.)
            const uint32_t keep = chunk > 3 ? chunk - 3 : 0;
            if (cut == chunk && p < chunk) cut = lastEnd > keep ? lastEnd : keep;
            // A header longer than a chunk can never be fitted: the directory cannot be read.
            if (cut == 0) formatError(Z_PREMATURE_END);
            if (cut != chunk) {
                archiveStream->seek(-static_cast<int32_t>(chunk - cut), SEEK_ORIGIN_CURRENT);
                chunk = cut;
            }
        }
        node->byteCount = chunk;
        const uint32_t firstIndex = index;
        uint32_t p = 0;
        while (p + 4 <= chunk && missing > 0) {
            if (readLe32(bytes + p) != signature) {
                ++p;
                continue;
            }
            CentralEntry& entry = entryRecords[index];
            if (p + CENTRAL_HEADER_SIZE > chunk) formatError(Z_PREMATURE_END);
            entry.record = bytes + p;
            if (p + entry.recordLength() > chunk) formatError(Z_PREMATURE_END);
            entries[index] = &entry;
            p += entry.recordLength();
            ++index;
            --missing;
        }
        if (!nameEntries(*node, &entryRecords[firstIndex], &entryRecords[index])) fatalError(103, "", false);
        node->next = std::move(directoryChunks);
        directoryChunks = std::move(node);
        remaining -= chunk;
    }
    if (missing > 0) formatError(Z_NO_END_RECORD);
}

void ArchiveContext::showArchiveComment() {
    if (endRecord && endRecord->commentLength() != 0) {
        putScrambled(TEXT_COMMENT_LABEL);
        showComment(endRecord->comment(), endRecord->commentLength());
    }
    endLine();
}
