// Refusing entries that share their bytes: central headers that point into another entry's data would
// have the same bytes decoded again and again (a small file can so unpack to any size), and an entry that
// reaches into the central directory decodes the directory as data.
#include "archive/entry_overlap.h"

#include <memory>
#include <new>

#include "archive/archive_context.h"
#include "archive/entry_sort.h"
#include "console/messages.h"

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Where an entry ends at the least. The local header's name and extra field are not in the directory: the
// central name's length stands for the local one, as every writer makes them the same, and the extra
// field, which writers make longer or shorter in the local header, counts as empty. A data descriptor
// after the data is not counted either, so such an entry never reaches the next one by it.
uint64_t leastEnd(const CentralEntry& entry) {
    return saturatingAdd(
        entry.localHeaderOffset64(),
        saturatingAdd(LOCAL_HEADER_SIZE + uint64_t{entry.storedNameLength()}, entry.compressedSize64()));
}

}  // namespace

OverlapWalk::OverlapWalk(const ArchiveContext& context, bool byDisk)
    : byDisk_(byDisk),
      directoryDisk_(context.endRecord->directoryStartDisk()),
      directoryOffset_(context.endRecord->directoryPosition()) {}

unsigned OverlapWalk::check(const CentralEntry& entry) {
    // An entry without data bytes decodes nothing, whatever it shares: directories and empty files.
    if (entry.compressedSize64() == 0) return 0;
    const uint32_t entryDisk = byDisk_ ? entry.diskNumberStart64() : 0;
    const uint64_t start = entry.localHeaderOffset64();
    if (entryDisk != disk_) {
        // An entry's data may continue on the next volumes, whose sizes are not known here: entries are
        // compared with those of their own volume only.
        disk_ = entryDisk;
        reach_ = 0;
    }
    if (start < reach_) return Z_BAD_LOCAL_HEADER;
    const uint64_t end = leastEnd(entry);
    if ((!byDisk_ || entryDisk == directoryDisk_) && start < directoryOffset_ && end > directoryOffset_)
        return Z_PREMATURE_END;
    if (end > reach_) reach_ = end;
    return 0;
}

void refuseOverlappingEntries(ArchiveContext& context) {
    const uint32_t entryCount = context.entryCount;
    if (entryCount < 1 || !context.endRecord || context.streamed) return;
    std::unique_ptr<CentralEntry*[]> order(new (std::nothrow) CentralEntry*[entryCount]);
    if (!order) fatalError(E_NO_MEMORY_FOR_DIRECTORY, "", false);
    for (uint32_t i = 0; i < entryCount; ++i) order[i] = context.entries[i];
    // By place in the archive: the disk first in a volume set, whose offsets count from each volume's start.
    const bool byDisk = context.multiVolume != 0;
    sortEntries(order.get(), entryCount, SortKey::Natural, byDisk);
    OverlapWalk walk(context, byDisk);
    for (uint32_t i = 0; i < entryCount; ++i)
        if (const unsigned fault = walk.check(*order[i])) formatError(fault);
}
