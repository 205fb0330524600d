#pragma once
// Verification of the authenticity record an archive builder may add. Until records are written by our
// builder, the checks take note of nothing and report nothing.
#include <cstdint>

struct CentralEntry;

class AuthenticityState {
public:
    void beginArchiveCheck() {}
    void beginEntryCheck(const CentralEntry&, int /*skipped*/) {}
    void endEntryCheck(const CentralEntry&) {}
    void addEntryToSum(const CentralEntry&) {}
    void addEntryData(const uint8_t*, uint32_t) {}
    void noteCrcMatch(const CentralEntry&) {}
    void noteCrcMismatch(const CentralEntry&, uint32_t /*computed*/) {}
    void verifyArchive() {}
};
