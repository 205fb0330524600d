// The Zip64 end record: where the directory of an archive with more than 65,535 entries or past 4 GiB is.
#include "archive/archive_context.h"
#include "console/messages.h"
#include "format/zip64_end.h"

namespace {

// The records of the volume that holds the end record, read without leaving it.
class VolumeRecords final : public RecordSource {
public:
    explicit VolumeRecords(ArchiveContext& context) : context_(context) {}
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        return context_.archiveStream->seek64(static_cast<int64_t>(offset), SEEK_ORIGIN_BEGIN) == offset &&
               context_.readWithinVolume(buffer, static_cast<uint32_t>(count)) == count;
    }

private:
    ArchiveContext& context_;
};

}  // namespace

void ArchiveContext::readZip64EndRecord() {
    // Without a mark the end record's own fields stand, even when a locator follows: Info-ZIP's zip
    // writes Zip64 records into an archive it makes from a pipe whose fields all hold their values. A
    // mark without a locator keeps its 32-bit meaning: 65,535 entries are possible without Zip64.
    if (!endRecord->fields().hasZip64Mark()) return;
    VolumeRecords volume(*this);
    const Zip64End found = readZip64End(volume, endRecord->offset);
    switch (found.reading) {
    case Zip64EndReading::NoLocator:
        return;
    case Zip64EndReading::RecordOutside:
    case Zip64EndReading::RecordUnread:
        formatError(Z_PREMATURE_END);
    case Zip64EndReading::NotARecord:
        formatError(Z_READ_ERROR);
    case Zip64EndReading::Found:
        break;
    }
    const Zip64EndValues& record = found.values;
    const uint32_t disk = record.disk;
    if (disk != found.locator.disk) formatError(Z_READ_ERROR);

    const uint64_t entries = record.entries;
    const uint64_t size = record.directorySize;
    const uint64_t offset = record.directoryOffset;
    const uint32_t directoryDisk = record.directoryDisk;
    // Nothing is allocated that the directory cannot hold: every entry takes a header's fixed bytes, and
    // the directory lies before the Zip64 end record (in this volume, or spread over the volumes from
    // its first one here, none larger than this one on a removable set).
    if (directoryDisk > disk) formatError(Z_READ_ERROR);
    const uint64_t volumes = uint64_t{disk - directoryDisk} + 1;
    const uint64_t room = directoryDisk == disk               ? found.locator.recordOffset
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
