#pragma once
// The order in which a run visits the entries of an archive.
#include <cstdint>

#include "settings/sort_order.h"

struct CentralEntry;

// Reorders the pointers by the key; multiVolume orders natural sorting by disk first.
void sortEntries(CentralEntry** entries, uint32_t count, SortKey key, bool multiVolume);
// The saving in thousandths, 0 to 1000.
uint32_t ratioPerMille(uint64_t compressed, uint64_t uncompressed);
// The comparisons, negative when a comes first.
int compareEntries(const CentralEntry& a, const CentralEntry& b, SortKey key, bool multiVolume);
