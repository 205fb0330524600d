// The Zip64 end record: where the directory of an archive with more than 65,535 entries or past 4 GiB is.
#include "archive/archive_context.h"
#include "console/messages.h"

void ArchiveContext::readZip64EndRecord() {
    // Without a mark the end record's own fields stand, even when a locator follows: Info-ZIP's zip
    // writes Zip64 records into an archive it makes from a pipe whose fields all hold their values. A
    // mark without a locator keeps its 32-bit meaning: 65,535 entries are possible without Zip64.
    if (!endRecord->hasZip64Mark() || endRecord->offset < ZIP64_LOCATOR_SIZE) return;
    const uint64_t locatorOffset = endRecord->offset - ZIP64_LOCATOR_SIZE;
    uint8_t locator[ZIP64_LOCATOR_SIZE];
    if (archiveStream->seek64(static_cast<int64_t>(locatorOffset), SEEK_ORIGIN_BEGIN) != locatorOffset ||
        readWithinVolume(locator, sizeof locator) != sizeof locator || readLe32(locator) != zip64LocatorSignature())
        return;

    // The record stands in this volume, before its locator.
    const uint64_t recordOffset = readLe64(locator + Z64LOC_OFFSET);
    if (recordOffset > locatorOffset || locatorOffset - recordOffset < ZIP64_END_RECORD_SIZE)
        formatError(Z_PREMATURE_END);
    uint8_t record[ZIP64_END_RECORD_SIZE];
    if (archiveStream->seek64(static_cast<int64_t>(recordOffset), SEEK_ORIGIN_BEGIN) != recordOffset ||
        readWithinVolume(record, sizeof record) != sizeof record)
        formatError(Z_PREMATURE_END);
    const uint32_t disk = readLe32(record + Z64END_DISK);
    if (readLe32(record) != zip64EndRecordSignature() || disk != readLe32(locator + Z64LOC_DISK))
        formatError(Z_READ_ERROR);

    const uint64_t entries = readLe64(record + Z64END_ENTRIES);
    const uint64_t size = readLe64(record + Z64END_DIR_SIZE);
    const uint64_t offset = readLe64(record + Z64END_DIR_OFFSET);
    const uint32_t directoryDisk = readLe32(record + Z64END_DIR_DISK);
    // Nothing is allocated that the directory cannot hold: every entry takes a header's fixed bytes, and
    // the directory lies before the Zip64 end record (in this volume, or spread over the volumes from
    // its first one here, none larger than this one on a removable set).
    if (directoryDisk > disk) formatError(Z_READ_ERROR);
    const uint64_t volumes = uint64_t{disk - directoryDisk} + 1;
    const uint64_t room = directoryDisk == disk            ? recordOffset
                          : volumeSize > UINT64_MAX / volumes ? UINT64_MAX
                                                              : volumeSize * volumes;
    if (size > room || (directoryDisk == disk && offset > room - size) || entries > size / CENTRAL_HEADER_SIZE ||
        entries > UINT32_MAX)
        formatError(Z_PREMATURE_END);

    endRecord->zip64Entries = entries;
    endRecord->zip64DirectorySize = size;
    endRecord->zip64DirectoryOffset = offset;
    endRecord->zip64Disk = disk;
    endRecord->zip64DirectoryDisk = directoryDisk;
    endRecord->zip64 = true;
}
