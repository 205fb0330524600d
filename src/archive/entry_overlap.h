#pragma once
// The check that no two entries of a loaded directory share bytes.
class ArchiveContext;

// Ends the run with Z154 when an entry's local header lies inside an earlier entry's bytes, and with
// Z153 when an entry runs into the central directory. Entries without data bytes are let pass.
void refuseOverlappingEntries(ArchiveContext& context);
