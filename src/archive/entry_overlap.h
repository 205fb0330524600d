#pragma once
// The check that no two entries of a loaded directory share bytes.
#include <cstdint>

class ArchiveContext;
struct CentralEntry;

// Ends the run with Z154 when an entry's local header lies inside an earlier entry's bytes, and with
// Z153 when an entry runs into the central directory. Entries without data bytes are let pass.
void refuseOverlappingEntries(ArchiveContext& context);

// The same comparison for entries given one by one in storage order (by disk, then offset): each is
// compared with the reach of those before it.
class OverlapWalk {
public:
    OverlapWalk(const ArchiveContext& context, bool byDisk);
    // The message that ends the run for this entry (Z154 or Z153), 0 when it shares no bytes.
    unsigned check(const CentralEntry& entry);

private:
    bool byDisk_;
    uint32_t directoryDisk_;
    uint64_t directoryOffset_;
    uint32_t disk_ = 0;
    uint64_t reach_ = 0;  // the furthest end of an entry so far on this disk
};
