#pragma once
// The ZIP records as the stub holds them: the format's views, the loaded end record with the Zip64 end
// record's values, and a directory entry with its name converted for display.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/central_header.h"
#include "format/central_values.h"
#include "format/end_record.h"
#include "format/extra_field.h"
#include "format/little_endian.h"
#include "format/local_header.h"
#include "format/message_numbers.h"
#include "format/zip_format.h"
#include "format/zip_signatures.h"

// The layout's names are this program's vocabulary for the records.
using namespace zip_format;

// The end record and its comment, in one allocation.
struct EndRecord {
    std::unique_ptr<uint8_t[]> bytes;  // the fixed bytes, then the comment
    uint64_t offset = 0;               // where it stands in its volume
    // The Zip64 end record's values, taken when a field holds the mark and a Zip64 locator stands before
    // this record.
    bool zip64 = false;
    uint64_t zip64Entries = 0;
    uint64_t zip64DirectorySize = 0;
    uint64_t zip64DirectoryOffset = 0;
    uint32_t zip64Disk = 0;
    uint32_t zip64DirectoryDisk = 0;

    EndRecordView fields() const { return EndRecordView{bytes.get()}; }
    // The directory's place, from whichever record holds it.
    uint64_t entryTotal() const { return zip64 ? zip64Entries : fields().totalEntryCount(); }
    uint64_t directoryLength() const { return zip64 ? zip64DirectorySize : fields().directorySize(); }
    uint64_t directoryPosition() const { return zip64 ? zip64DirectoryOffset : fields().directoryOffset(); }
    uint32_t thisDisk() const { return zip64 ? zip64Disk : fields().diskNumber(); }
    uint32_t directoryStartDisk() const { return zip64 ? zip64DirectoryDisk : fields().directoryDisk(); }
};

// A central header inside a directory chunk, with its name converted for display beside it.
struct CentralEntry : CentralHeader {
    const char* name = nullptr;  // UTF-8, nameLength bytes: the stored bytes, or a decoded copy
    uint32_t nameLength = 0;
};
