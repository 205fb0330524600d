// AFTER and BEFORE dates as written, the date order from the time locale, and dates as shown.
#include "driver/date_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "driver_test_support.h"

namespace {

// Packs a date the way the code under test stores it: year minus 1980 from bit 9 up, month in bits
// 5 to 8, day in bits 0 to 4, all moved into the upper 16 bits so the lower half stays zero. For
// example, 1999-12-31 gives (19 << 9) | (12 << 5) | 31 = 9728 + 384 + 31 = 10143, then shifted
// left by 16.
constexpr uint32_t dosDate(int year, int month, int day) {
    return static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16;
}

}  // namespace

TEST(DateValues, ParsedInEachOrder) {
    struct Case {
        const char* text;
        int order;
        uint32_t expected;  // 0: not a date
    };
    // Six-digit values take years 00 to 79 as 20xx and 80 to 99 as 19xx, so 79 gives 2079 and 80
    // gives 1980. An eight-digit year such as 2099 still gives 1999, because only its last two
    // digits pick the year under that same rule.
    const Case cases[] = {
        {"12311999", DATE_ORDER_MDY, dosDate(1999, 12, 31)},
        {"010100", DATE_ORDER_MDY, dosDate(2000, 1, 1)},
        {"123179", DATE_ORDER_MDY, dosDate(2079, 12, 31)},
        {"123180", DATE_ORDER_MDY, dosDate(1980, 12, 31)},
        {"02311999", DATE_ORDER_MDY, dosDate(1999, 2, 31)},   // the month's length is not checked
        {"12312099", DATE_ORDER_MDY, dosDate(1999, 12, 31)},  // the century is only checked
        {"12311899", DATE_ORDER_MDY, 0},
        {"13011999", DATE_ORDER_MDY, 0},
        {"00011999", DATE_ORDER_MDY, 0},
        {"12001999", DATE_ORDER_MDY, 0},
        {"12321999", DATE_ORDER_MDY, 0},
        {"1231199", DATE_ORDER_MDY, 0},
        {"12-31-99", DATE_ORDER_MDY, 0},
        {"123199 ", DATE_ORDER_MDY, 0},
        {"", DATE_ORDER_MDY, 0},
        {"31121999", DATE_ORDER_MDY, 0},
        {"31121999", DATE_ORDER_DMY, dosDate(1999, 12, 31)},
        {"311299", DATE_ORDER_DMY, dosDate(1999, 12, 31)},
        {"31131999", DATE_ORDER_DMY, 0},
        {"31121899", DATE_ORDER_DMY, 0},
        {"19991231", DATE_ORDER_YMD, dosDate(1999, 12, 31)},
        {"791231", DATE_ORDER_YMD, dosDate(2079, 12, 31)},
        {"18991231", DATE_ORDER_YMD, 0},
        {"19991331", DATE_ORDER_YMD, 0},
        {"123199", 7, dosDate(1999, 12, 31)},  // any other order is month-day-year
    };
    for (const Case& c : cases) {
        // A sentinel that no case expects, so a success that never writes the result fails the
        // comparison.
        uint32_t result = 0xDEADBEEF;
        int status = parseDateValue(c.text, c.order, &result);
        SCOPED_TRACE(std::string(c.text) + " order " + std::to_string(c.order));
        // Every rejected text reports status 5, the same code as an unknown or illegal sub-option.
        // The result is not compared in that case.
        if (c.expected == 0) {
            EXPECT_EQ(status, 5);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(result, c.expected);
        }
    }
}

TEST(DateValues, ShownWithTheLocaleSeparatorInTheGivenOrder) {
    char buffer[32];
    {
        // In the C locale the separator is a slash.
        ScopedEnv locale("LC_ALL", "C");
        EXPECT_STREQ(formatDosDate(dosDate(1999, 12, 31), buffer, sizeof buffer, DATE_ORDER_MDY), "12/31/1999");
        // A month or day out of range shows as 1; the time half is ignored.
        EXPECT_STREQ(formatDosDate((dosDate(2001, 1, 1) & ~(0x1FFu << 16)) | (13u << 21) | 0xFFFF, buffer,
                                   sizeof buffer, DATE_ORDER_DMY),
                     "01/01/2001");
    }
    const std::string& locales = generatedLocales();
    if (locales.empty()) GTEST_SKIP() << "localedef cannot make the test locales";
    ScopedEnv path("LOCPATH", locales.c_str());
    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    // Only the locale loaded through LOCPATH needs this guard; the C locale above does not.
    LocaleLeaksIgnored leaks;
    // The order argument alone decides the order, so the German locale's day-month-year order does
    // not apply here. The locale supplies only the dot separator.
    EXPECT_STREQ(formatDosDate(dosDate(1999, 12, 31), buffer, sizeof buffer, DATE_ORDER_MDY), "12.31.1999");
    EXPECT_STREQ(formatDosDate(dosDate(1999, 12, 31), buffer, sizeof buffer, DATE_ORDER_DMY), "31.12.1999");
    // The month and day are padded to two digits in every order.
    EXPECT_STREQ(formatDosDate(dosDate(2079, 2, 3), buffer, sizeof buffer, DATE_ORDER_YMD), "2079.02.03");
    // A small buffer is never written past.
    char small[6];
    // Six bytes hold five characters and the terminating NUL, so the output is cut to "31.12".
    EXPECT_STREQ(formatDosDate(dosDate(1999, 12, 31), small, sizeof small, DATE_ORDER_DMY), "31.12");
}

TEST(DateOrder, ReadFromTheTimeLocale) {
    {
        ScopedEnv locale("LC_ALL", "C");
        EXPECT_EQ(readSystemDateOrder(), DATE_ORDER_MDY);
    }
    {
        // The nonexistent LOCPATH makes the made-up locale impossible to load, so the order cannot
        // be read and -1 is returned.
        ScopedEnv path("LOCPATH", "/nonexistent");
        ScopedEnv locale("LC_ALL", "xx_YY.UTF-8");
        LocaleLeaksIgnored leaks;
        EXPECT_EQ(readSystemDateOrder(), -1);
    }
    const std::string& locales = generatedLocales();
    if (locales.empty()) GTEST_SKIP() << "localedef cannot make the test locales";
    ScopedEnv path("LOCPATH", locales.c_str());
    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    LocaleLeaksIgnored leaks;
    EXPECT_EQ(readSystemDateOrder(), DATE_ORDER_DMY);
}

// LOCALE changes how the AFTER and BEFORE that follow it are read, and the order of the header lines.
TEST(DateOrder, LocaleOptionInARun) {
    const std::string& locales = generatedLocales();
    if (locales.empty()) GTEST_SKIP() << "localedef cannot make the test locales";
    ProcessOptions german{.env = {{"LOCPATH", locales}, {"LC_ALL", "de_DE.UTF-8"}}};

    // Without LOCALE the value is read as month-day-year, where 31 is not a month. The error
    // detail is the argument without its dash.
    ProcessResult without = runSfx({"-after=31121999"}, german);
    EXPECT_EQ(without.exitStatus, 5);
    EXPECT_EQ(without.err, errorMessage(5, "after=31121999"));

    // With LOCALE given first, both values are read as day-month-year, so 010200 is 1 February
    // 2000. The header lines then show the dates in that order with the locale's separator.
    ProcessResult with = runSfx({"-locale", "-after=31121999", "-before=010200"}, german);
    std::string lines = "\x04 Files after date: 31.12.1999\r\n\x04 Files before date: 01.02.2000\r\n";
    // Only the start of standard output is compared: the banner followed by the two date lines.
    EXPECT_EQ(with.out.compare(0, bannerText().size() + lines.size(), bannerText() + lines), 0) << with.out;

    // Without a locale that can be read, LOCALE falls back to month-day-year.
    ProcessResult fallback =
        runSfx({"-locale", "-after=12311999"}, {.env = {{"LOCPATH", "/nonexistent"}, {"LC_ALL", "xx_YY"}}});
    // The fallback also uses the slash separator.
    lines = "\x04 Files after date: 12/31/1999\r\n";
    EXPECT_EQ(fallback.out.compare(0, bannerText().size() + lines.size(), bannerText() + lines), 0) << fallback.out;
}
