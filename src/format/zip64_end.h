#pragma once
// From the end record to the Zip64 end record: the locator that stands right before the end record says
// where the Zip64 end record is, and that record holds the directory's 64-bit place.
#include <cstddef>
#include <cstdint>

#include "format/end_record.h"
#include "format/record_source.h"

struct Zip64Locator {
    uint32_t disk = 0;  // that holds the Zip64 end record
    uint64_t recordOffset = 0;
    uint32_t totalDisks = 0;
};

struct Zip64EndValues : DirectoryValues {
    uint64_t recordLength = 0;  // the bytes after the length field itself
};

enum class Zip64EndReading {
    NoLocator,      // no locator before the end record: the end record's fields stand
    RecordOutside,  // the locator points where the record cannot stand: past the locator, or too close
    RecordUnread,   // the record's bytes could not be read
    NotARecord,     // no Zip64 end record signature where the locator points
    Found,
};

struct Zip64End {
    Zip64EndReading reading = Zip64EndReading::NoLocator;
    uint64_t locatorOffset = 0;
    Zip64Locator locator;
    Zip64EndValues values;
};

// Follows the locator before the end record at `endOffset` to the Zip64 end record.
Zip64End readZip64End(RecordSource& source, uint64_t endOffset);
