// Reading the archive after the end record was found: local headers and entry data.
#include <new>

#include "archive/archive_context.h"
#include "console/messages.h"

uint32_t ArchiveContext::readArchive(void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (archiveStream->read(buffer, count, &got) == STREAM_FAILED) formatError(Z_READ_ERROR);
    if (!multiVolume || got == count) return got;
    // The volume ended inside the request: the rest comes from the start of the next one.
    switchVolume(static_cast<uint16_t>(currentDisk + 1));
    uint32_t more = 0;
    if (archiveStream->read(static_cast<uint8_t*>(buffer) + got, count - got, &more) == STREAM_FAILED)
        formatError(Z_READ_ERROR);
    return got + more;
}

uint32_t ArchiveContext::readArchiveExact(void* buffer, uint32_t count) {
    if (readArchive(buffer, count) < count) formatError(Z_PREMATURE_END);
    return count;
}

uint32_t ArchiveContext::openLocalHeader(const CentralEntry& entry) {
    localExtra.reset();
    localExtraLength = 0;
    if (multiVolume && entry.diskNumberStart() != currentDisk) switchVolume(entry.diskNumberStart());
    uint32_t offset = entry.localHeaderOffset();
    if (archiveStream->seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN) != offset) formatError(Z_PREMATURE_END);
    LocalHeader header;
    readArchiveExact(header.bytes, LOCAL_HEADER_SIZE);
    if (header.signature() != localHeaderSignature() ||
        (header.crc32() != entry.crc32() && !(header.flags() & FLAG_DATA_DESCRIPTOR)))
        formatError(Z_BAD_LOCAL_HEADER);
    uint32_t nameEnd = offset + static_cast<uint32_t>(LOCAL_HEADER_SIZE) + header.nameLength();
    if (nameEnd < offset || archiveStream->seek(header.nameLength(), SEEK_ORIGIN_CURRENT) != nameEnd)
        formatError(Z_PREMATURE_END);
    if (header.extraLength() != 0) {
        localExtra.reset(new (std::nothrow) uint8_t[header.extraLength() + 1u]);
        if (!localExtra) outOfMemory();
        readArchiveExact(localExtra.get(), header.extraLength());
        localExtra[header.extraLength()] = 0;
        localExtraLength = header.extraLength();
    }
    return nameEnd + header.extraLength();
}
