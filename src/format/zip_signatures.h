#pragma once
// Record signatures. They are assembled at run time so that the program's own bytes never hold them
// whole: a stub with nothing appended must not look like an archive.
#include <cstdint>

#include "format/zip_format.h"

inline uint32_t signatureOf(uint16_t kind) {
    volatile uint16_t hidden = kind;
    return zip_format::zipSignature(hidden);
}
inline uint32_t endRecordSignature() { return signatureOf(zip_format::END_RECORD_KIND); }
inline uint32_t centralHeaderSignature() { return signatureOf(zip_format::CENTRAL_HEADER_KIND); }
inline uint32_t localHeaderSignature() { return signatureOf(zip_format::LOCAL_HEADER_KIND); }
inline uint32_t spanningMarker() { return signatureOf(zip_format::SPANNING_MARKER_KIND); }
inline uint32_t zip64EndRecordSignature() { return signatureOf(zip_format::ZIP64_END_RECORD_KIND); }
inline uint32_t zip64LocatorSignature() { return signatureOf(zip_format::ZIP64_LOCATOR_KIND); }
