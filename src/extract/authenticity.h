#pragma once
// Verification of the authenticity record an archive builder may add (the format is in
// authenticity_format.h). The entry loop, the extraction of an entry and the output sink feed it; after
// the last entry of an archive it opens the record and reports the verdict.
#include <cstdint>
#include <memory>

struct CentralEntry;

class AuthenticityState {
public:
    // Before the first entry of an archive.
    void beginArchiveCheck();
    // For every entry before it is extracted (skipped 0) or passed over (skipped 1).
    void beginEntryCheck(const CentralEntry& entry, int skipped);
    // The entry's bytes as the sink passes them, before end-of-line translation.
    void addEntryData(const uint8_t* data, uint32_t count);
    // The sums of the bytes added since beginEntryCheck, and the same sums of bytes added elsewhere (the
    // decoding ahead keeps its own) taken in.
    uint16_t dataSum() const { return dataSum_; }
    uint16_t dataXor() const { return dataXor_; }
    void addDataSums(uint16_t sum, uint16_t xorSum);
    // After the entry's data, or at once for an entry passed over.
    void endEntryCheck(const CentralEntry& entry);
    void noteCrcMismatch(const CentralEntry& entry, uint32_t computed);
    // Appends the verified-entry mark to the status line of a marked entry.
    void noteCrcMatch(const CentralEntry& entry);
    // For every entry at the end of its turn in the loop.
    void addEntryToSum(const CentralEntry& entry);
    // After the loop, also when it was stopped: W22, W23, or the record's report; nothing when the
    // archive carries no verification.
    void verifyArchive();

    uint32_t sum() const { return sum_; }
    uint32_t recordCount() const { return recordCount_; }

private:
    void findAuthenticityRecord(const CentralEntry& entry);
    void openRecord();

    uint32_t sum_ = 0;
    uint32_t recordCount_ = 0;  // saturates rather than wrapping back to one
    bool marked_ = false;
    // A copy of the last record block seen, with room for a NUL after it: the directory it stands in may be
    // gone by the end of the loop, which reads it. Null when none was seen or its copy found no memory.
    std::unique_ptr<uint8_t[]> record_;
    bool armed_ = false;
    uint16_t dataSum_ = 0;
    uint16_t dataXor_ = 0;
};
