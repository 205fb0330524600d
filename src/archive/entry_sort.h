#pragma once
// The order in which a run visits the entries of an archive.
#include <cstdint>

struct CentralEntry;

constexpr int32_t SORT_NATURAL = 0;
constexpr int32_t SORT_NAME = 2;
constexpr int32_t SORT_EXTENSION = 3;
constexpr int32_t SORT_DATE = 4;
constexpr int32_t SORT_SIZE = 5;
constexpr int32_t SORT_RATIO = 6;
constexpr int32_t SORT_CRC = 7;
constexpr int32_t SORT_COMMENT = 8;

// Reorders the pointers by the key (0 to 8); multiVolume orders natural sorting by disk first.
void sortEntries(CentralEntry** entries, uint32_t count, int32_t key, bool multiVolume);
// The saving in thousandths, 0 to 1000.
uint32_t ratioPerMille(uint64_t compressed, uint64_t uncompressed);
// The comparisons, negative when a comes first.
int compareEntries(const CentralEntry& a, const CentralEntry& b, int32_t key, bool multiVolume);
