// Reading the archive after the end record was found: local headers and entry data.
#include <new>

#include "archive/archive_context.h"
#include "console/messages.h"

// Reads up to count bytes. In a volume set a short read is taken as the end of the volume, and the
// rest is read once from the start of the next disk, so one request spans at most two volumes. The
// result can still be short, and readArchiveExact turns that into an error.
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
    // A short read ends the run with the premature-end message, so callers either get all count
    // bytes or never see a return.
    if (readArchive(buffer, count) < count) formatError(Z_PREMATURE_END);
    return count;
}

bool ArchiveContext::seekArchive(uint64_t offset) {
    if (endRecord && endRecord->zip64)
        return archiveStream->seek64(static_cast<int64_t>(offset), SEEK_ORIGIN_BEGIN) == offset;
    return offset < ZIP64_MARK_32 && archiveStream->seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN) == offset;
}

// Returns where the entry's data begins: the header's place plus the fixed header, the local name
// and the local extra field. The previous entry's extra field is dropped first, so an entry
// without one leaves none behind.
uint64_t ArchiveContext::openLocalHeader(const CentralEntry& entry) {
    localExtra.reset();
    localExtraLength = 0;
    const uint32_t disk = entry.diskNumberStart64();
    if (multiVolume && disk != currentDisk) switchVolume(disk);
    const uint64_t offset = entry.localHeaderOffset64();
    if (!seekArchive(offset)) formatError(Z_PREMATURE_END);
    LocalHeader header;
    readArchiveExact(header.bytes, LOCAL_HEADER_SIZE);
    // The CRC is compared only when no data descriptor is flagged, because with a descriptor the
    // local header need not carry the CRC.
    if (header.signature() != localHeaderSignature() ||
        (header.crc32() != entry.crc32() && !(header.flags() & FLAG_DATA_DESCRIPTOR)))
        formatError(Z_BAD_LOCAL_HEADER);
    const uint64_t nameEnd = offset + LOCAL_HEADER_SIZE + header.nameLength();
    const uint64_t here = endRecord && endRecord->zip64
                              ? archiveStream->seek64(header.nameLength(), SEEK_ORIGIN_CURRENT)
                              : archiveStream->seek(header.nameLength(), SEEK_ORIGIN_CURRENT);
    // nameEnd < offset catches a sum that wrapped past 2^64; the second test catches a seek that
    // stopped short of the name's end.
    if (nameEnd < offset || here != nameEnd) formatError(Z_PREMATURE_END);
    if (header.extraLength() != 0) {
        localExtra.reset(new (std::nothrow) uint8_t[header.extraLength() + 1u]);
        if (!localExtra) outOfMemory();
        readArchiveExact(localExtra.get(), header.extraLength());
        // The copy gets one byte beyond its length, set to NUL, so the extra field also ends as a
        // terminated run of bytes.
        localExtra[header.extraLength()] = 0;
        localExtraLength = header.extraLength();
    }
    return nameEnd + header.extraLength();
}
