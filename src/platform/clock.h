#pragma once
// Local time and the user's date conventions.
#include <cstdint>

struct CalendarTime {
    int year = 1980;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0, minute = 0, second = 0;
};

int64_t platformNow();
// Seconds since 1970 (UTC) to the local calendar; false when the value cannot be represented.
bool platformLocalTime(int64_t unixSeconds, CalendarTime* out);
// A local calendar time to seconds since 1970 (UTC); false when it cannot be converted.
bool platformMakeLocalTime(const CalendarTime& local, int64_t* unixSeconds);

constexpr int DATE_ORDER_MDY = 2;
constexpr int DATE_ORDER_DMY = 3;
constexpr int DATE_ORDER_YMD = 4;
// The order of the fields in the user's LC_TIME short date, or -1 when it cannot be read.
int platformDateOrder();
// The first separator character of the user's short date format; '/' when there is none.
char platformDateSeparator();
