/*
 * Converts between text dates and the packed DOS date held in the upper 16 bits of a 32-bit
 * date-time. Within the date, bits 9–15 hold the years since 1980, bits 5–8 the month and bits 0–4
 * the day. parseDateValue reads six or eight digits in the user's order, and formatDosDate writes
 * them back in that order.
 */
#include "driver/date_filter.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int NOT_A_DATE = 5;

uint32_t packDosDate(int year, int month, int day) {
    // Example: a year field of 44, month 3 and day 15 give (44 << 9) | (3 << 5) | 15 = 0x586F,
    // which is stored as 0x586F0000 with the time half zero.
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) & 0xFFFFu;
    return date << 16;
}

int twoDigits(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

}  // namespace

int parseDateValue(const char* text, int32_t dateOrder, uint32_t* result) {
    size_t length = std::strlen(text);
    if (length != 6 && length != 8) return NOT_A_DATE;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return NOT_A_DATE;
    bool withCentury = length == 8;
    // Offsets of the two-digit fields; the century, when written, stands just before the year.
    size_t monthAt, dayAt, yearAt;
    // With a century in YMD order, the year digits sit at offset 2, the month at 4 and the day at
    // 6. The century is the two digits before the year in every order.
    if (dateOrder == DATE_ORDER_DMY) {
        dayAt = 0, monthAt = 2, yearAt = withCentury ? 6 : 4;
    } else if (dateOrder == DATE_ORDER_YMD) {
        yearAt = withCentury ? 2 : 0;
        monthAt = yearAt + 2, dayAt = yearAt + 4;
    } else {
        monthAt = 0, dayAt = 2, yearAt = withCentury ? 6 : 4;
    }
    // An eight-digit value needs a century of 19 or more. The century is then dropped, and only
    // the last two digits choose 19xx or 20xx, so 19 and 20 give the same result.
    if (withCentury && twoDigits(text + yearAt - 2) < 19) return NOT_A_DATE;
    int month = twoDigits(text + monthAt);
    int day = twoDigits(text + dayAt);
    int year = twoDigits(text + yearAt);
    // The length of the month is not checked.
    if (month < 1 || month > 12 || day < 1 || day > 31) return NOT_A_DATE;
    // Two digits cover the years a DOS date can hold.
    year += year < 80 ? 2000 : 1900;
    *result = packDosDate(year, month, day);
    return 0;
}

uint32_t todayDosDateTime() {
    CalendarTime today;
    platformLocalTime(platformNow(), &today);
    return packDosDate(today.year, today.month, today.day);
}

int readSystemDateOrder() { return platformDateOrder(); }

char* formatDosDate(uint32_t value, char* buffer, size_t size, int32_t dateOrder) {
    int day = static_cast<int>((value >> 16) & 0x1F);
    int month = static_cast<int>((value >> 21) & 0x0F);
    int year = static_cast<int>(value >> 25) + 1980;
    // A stored month of 0 or 13–15 prints as 1, and a day of 0 prints as 1, so a damaged value
    // still prints in range.
    if (month < 1 || month > 12) month = 1;
    if (day < 1) day = 1;
    char separator = platformDateSeparator();
    if (dateOrder == DATE_ORDER_DMY)
        std::snprintf(buffer, size, "%02d%c%02d%c%04d", day, separator, month, separator, year);
    else if (dateOrder == DATE_ORDER_YMD)
        std::snprintf(buffer, size, "%04d%c%02d%c%02d", year, separator, month, separator, day);
    else
        std::snprintf(buffer, size, "%02d%c%02d%c%04d", month, separator, day, separator, year);
    return buffer;
}
