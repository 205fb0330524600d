/*
 * Follows the Zip64 locator right before the end record to the Zip64 end record. reading is set to
 * the next failure before each step, so an early return leaves the reason where it stopped. Found
 * means all values were filled in.
 */
#include "format/zip64_end.h"

#include "format/byte_cursor.h"
#include "format/zip_format.h"
#include "format/zip_signatures.h"

using namespace zip_format;

Zip64End readZip64End(RecordSource& source, uint64_t endOffset) {
    Zip64End end;
    // Too close to the start, an unreadable locator or a wrong signature all return NoLocator.
    if (endOffset < ZIP64_LOCATOR_SIZE) return end;
    end.locatorOffset = endOffset - ZIP64_LOCATOR_SIZE;
    uint8_t locator[ZIP64_LOCATOR_SIZE];
    if (!source.readAt(end.locatorOffset, locator, sizeof locator)) return end;
    ByteCursor at(locator, sizeof locator);
    if (at.le32() != zip64LocatorSignature()) return end;
    end.locator.disk = at.le32();
    end.locator.recordOffset = at.le64();
    end.locator.totalDisks = at.le32();

    // The record stands in the same volume, before its locator.
    const uint64_t recordOffset = end.locator.recordOffset;
    end.reading = Zip64EndReading::RecordOutside;
    // The record must fit whole between its offset and the locator. Ordering is tested before
    // subtracting, so nothing wraps: a locator at 1000 with recordOffset 990 is refused when the
    // record size exceeds 10.
    if (recordOffset > end.locatorOffset || end.locatorOffset - recordOffset < ZIP64_END_RECORD_SIZE) return end;
    uint8_t record[ZIP64_END_RECORD_SIZE];
    end.reading = Zip64EndReading::RecordUnread;
    if (!source.readAt(recordOffset, record, sizeof record)) return end;
    ByteCursor fields(record, sizeof record);
    end.reading = Zip64EndReading::NotARecord;
    if (fields.le32() != zip64EndRecordSignature()) return end;
    Zip64EndValues& v = end.values;
    v.recordLength = fields.le64();
    // The skip passes over the fields from made-by up to the disk number.
    fields.skip(Z64END_DISK - Z64END_MADE_BY);  // who made it and the version it needs
    v.disk = fields.le32();
    v.directoryDisk = fields.le32();
    v.diskEntries = fields.le64();
    v.entries = fields.le64();
    v.directorySize = fields.le64();
    v.directoryOffset = fields.le64();
    end.reading = Zip64EndReading::Found;
    return end;
}
