#pragma once
// Dates of the AFTER and BEFORE options, the user's date order, and the dates shown in the header lines.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"  // DATE_ORDER_MDY, DATE_ORDER_DMY, DATE_ORDER_YMD

// 0 with the packed DOS date-time (date high, time 0) in *result, or 5 for a value that is not a date.
int parseDateValue(const char* text, int32_t dateOrder, uint32_t* result);
uint32_t todayDosDateTime();
// The user's date order (DATE_ORDER_*), or -1 when it cannot be read.
int readSystemDateOrder();
// Writes the date half of a packed DOS date-time in the given order with the user's separator.
char* formatDosDate(uint32_t value, char* buffer, size_t size, int32_t dateOrder);
