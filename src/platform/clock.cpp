/*
 * Wraps the C library's time calls to read the current time and to convert between seconds since
 * 1970 and the local calendar in both directions. It also reads the day, month and year order and
 * the separator of the user's LC_TIME short date. platformMakeLocalTime keeps a one-minute cache
 * in function statics that every caller shares, so results depend on the previous call's minute.
 */
#include "platform/clock.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <cstring>
#include <ctime>

int64_t platformNow() { return static_cast<int64_t>(::time(nullptr)); }

bool platformLocalTime(int64_t unixSeconds, CalendarTime* out) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm local;
    // localtime_r fails when the seconds fall outside what the calendar can hold, and out is then
    // left untouched.
    if (!localtime_r(&t, &local)) return false;
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    return true;
}

namespace {

bool makeLocalTime(const CalendarTime& localTime, int64_t* unixSeconds) {
    struct tm local = {};
    local.tm_year = localTime.year - 1900;
    local.tm_mon = localTime.month - 1;
    local.tm_mday = localTime.day;
    local.tm_hour = localTime.hour;
    local.tm_min = localTime.minute;
    local.tm_sec = localTime.second;
    // -1 lets mktime decide whether daylight saving applies to this local time.
    local.tm_isdst = -1;
    time_t t = ::mktime(&local);
    if (t == static_cast<time_t>(-1)) return false;
    *unixSeconds = static_cast<int64_t>(t);
    return true;
}

}  // namespace

bool platformMakeLocalTime(const CalendarTime& localTime, int64_t* unixSeconds) {
    // A second outside 0..59 bypasses the cache and goes to mktime whole, which normalises it.
    if (localTime.second < 0 || localTime.second > 59) return makeLocalTime(localTime, unixSeconds);
    // mktime looks at the time-zone file at every call; the files of an archive mostly share their minute,
    // and no zone's offset changes within a minute.
    static bool known = false;
    static CalendarTime lastMinute;
    static int64_t lastMinuteStart = 0;
    CalendarTime minute = localTime;
    minute.second = 0;
    // Example: 10:41:07 and 10:41:53 on the same day share the start computed for 10:41:00 and
    // differ only by the seconds added below.
    if (!known || minute.year != lastMinute.year || minute.month != lastMinute.month || minute.day != lastMinute.day ||
        minute.hour != lastMinute.hour || minute.minute != lastMinute.minute) {
        if (!makeLocalTime(minute, &lastMinuteStart)) {
            // Cleared so that a minute that failed is never answered from the values of an earlier
            // one.
            known = false;
            return false;
        }
        lastMinute = minute;
        known = true;
    }
    *unixSeconds = lastMinuteStart + localTime.second;
    return true;
}

namespace {

// The user's short-date format, read under their LC_TIME without touching the global locale.
bool userDateFormat(char* out, size_t size) {
    locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return false;
    // Through uselocale (this thread only), since a statically linked glibc's nl_langinfo_l answers the
    // C locale's format whatever locale it is handed.
    locale_t previous = ::uselocale(user);
    // The text is copied before the previous locale is restored and the user one freed, after
    // which it may no longer be valid.
    const char* format = ::nl_langinfo(D_FMT);
    bool ok = format && *format;
    if (ok) {
        std::strncpy(out, format, size - 1);
        out[size - 1] = '\0';
    }
    ::uselocale(previous);
    ::freelocale(user);
    return ok;
}

}  // namespace

int platformDateOrder() {
    char format[64];
    if (!userDateFormat(format, sizeof format)) return -1;
    // The order of the day, month and year conversions decides.
    char fields[3];
    int count = 0;
    for (const char* p = format; *p && count < 3; ++p) {
        if (*p != '%' || !p[1]) continue;
        ++p;
        // Steps over the E and O modifiers and glibc's flags, so %-d or %Ey is read by its final
        // letter; a format ending right after a modifier stops on it rather than past the NUL.
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0') {
            if (!p[1]) break;
            ++p;
        }
        switch (*p) {
        case 'd':
        case 'e':
            fields[count++] = 'd';
            break;
        case 'm':
        case 'b':
        case 'B':
        case 'h':
            fields[count++] = 'm';
            break;
        case 'y':
        case 'Y':
        case 'C':
        case 'G':
        case 'g':
            fields[count++] = 'y';
            break;
        // %D and %F spell a whole date by themselves and set the order outright.
        case 'D':
            fields[0] = 'm';
            fields[1] = 'd';
            fields[2] = 'y';
            count = 3;
            break;
        case 'F':
            fields[0] = 'y';
            fields[1] = 'm';
            fields[2] = 'd';
            count = 3;
            break;
        default:
            break;
        }
    }
    if (count == 0) return -1;
    // Only the first field decides: %d.%m.%Y gives DMY, %Y-%m-%d gives YMD, and a format that
    // starts with the month gives MDY.
    if (fields[0] == 'd') return DATE_ORDER_DMY;
    if (fields[0] == 'y') return DATE_ORDER_YMD;
    return DATE_ORDER_MDY;
}

char platformDateSeparator() {
    char format[64];
    if (!userDateFormat(format, sizeof format)) return '/';
    // Example: for %d.%m.%Y each '%' and its letter are stepped over and '.' is returned; letters
    // outside conversions are skipped as well.
    for (const char* p = format; *p; ++p) {
        if (*p == '%') {
            if (p[1]) ++p;
            continue;
        }
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) continue;
        return *p;
    }
    return '/';
}
