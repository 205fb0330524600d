// What every option does to RunSettings, as one table: the options given, and the fields that then differ
// from the defaults. Every other field must keep its default.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/option_parser.h"
#include "driver_test_support.h"
#include "settings/run_settings.h"

namespace {

// RunSettings as plain values, with the defaults a run starts from.
struct Fields {
    int32_t command = 6;
    int32_t extractScope = 0;
    int32_t overwriteMode = 0;
    uint32_t attributeMask = 0xFFFFFFFFu;
    int32_t recreateDirectories = 0;
    int32_t dateFilter = 0;
    int32_t sortKey = 0;
    int32_t sortOrder = 0;
    int32_t timesMask = 0;
    int32_t versionValue = 0;
    int32_t requestedPageLength = 0;
    int32_t dateOrder = 2;
    int32_t keepExtendedAttributes = 1;
    int32_t pagingRequested = 0;
    int32_t passwordGiven = 0;
    int32_t pauseAfterWarnings = 0;
    int32_t outputSuppressed = 0;
    int32_t sortGiven = 0;
    int32_t splitVolumes = 0;
    int32_t restoreVolumeLabel = 0;
    int32_t lowercaseNames = 0;
    int32_t makeSymbolicLinks = 0;
    int32_t eolTranslation = 0;
    std::optional<std::string> password;
    std::optional<std::string> printDevice;
    uint32_t afterDate = 0;
    uint32_t beforeDate = 0;
};

Fields snapshot(const RunSettings& s) {
    Fields f;
    f.command = s.command;
    f.extractScope = s.extractScope;
    f.overwriteMode = s.overwriteMode;
    f.attributeMask = s.attributeMask;
    f.recreateDirectories = s.recreateDirectories;
    f.dateFilter = s.dateFilter;
    f.sortKey = s.sortKey;
    f.sortOrder = s.sortOrder;
    f.timesMask = s.timesMask;
    f.versionValue = s.versionValue;
    f.requestedPageLength = s.requestedPageLength;
    f.dateOrder = s.dateOrder;
    f.keepExtendedAttributes = s.keepExtendedAttributes;
    f.pagingRequested = s.pagingRequested;
    f.passwordGiven = s.passwordGiven;
    f.pauseAfterWarnings = s.pauseAfterWarnings;
    f.outputSuppressed = s.outputSuppressed;
    f.sortGiven = s.sortGiven;
    f.splitVolumes = s.splitVolumes;
    f.restoreVolumeLabel = s.restoreVolumeLabel;
    f.lowercaseNames = s.lowercaseNames;
    f.makeSymbolicLinks = s.makeSymbolicLinks;
    f.eolTranslation = s.eolTranslation;
    if (s.password) f.password = s.password.get();
    if (s.printDevice) f.printDevice = s.printDevice.get();
    f.afterDate = s.afterDate;
    f.beforeDate = s.beforeDate;
    return f;
}

// One field a line, so that a failure shows just the fields that differ.
std::string describe(const Fields& f) {
    std::ostringstream out;
    out << std::hex << std::showbase;
    out << "command " << std::dec << f.command << "\nextractScope " << f.extractScope << "\noverwriteMode "
        << f.overwriteMode << "\nattributeMask " << std::hex << f.attributeMask << std::dec << "\nrecreateDirectories "
        << f.recreateDirectories << "\ndateFilter " << f.dateFilter << "\nsortKey " << f.sortKey << "\nsortOrder "
        << f.sortOrder << "\ntimesMask " << f.timesMask << "\nversionValue " << f.versionValue
        << "\nrequestedPageLength " << f.requestedPageLength << "\ndateOrder " << f.dateOrder
        << "\nkeepExtendedAttributes " << f.keepExtendedAttributes << "\npagingRequested " << f.pagingRequested
        << "\npasswordGiven " << f.passwordGiven << "\npauseAfterWarnings " << f.pauseAfterWarnings
        << "\noutputSuppressed " << f.outputSuppressed << "\nsortGiven " << f.sortGiven << "\nsplitVolumes "
        << f.splitVolumes << "\nrestoreVolumeLabel " << f.restoreVolumeLabel << "\nlowercaseNames " << f.lowercaseNames << "\nmakeSymbolicLinks " << f.makeSymbolicLinks
        << "\neolTranslation " << f.eolTranslation << "\npassword " << (f.password ? "\"" + *f.password + "\"" : "none")
        << "\nprintDevice " << (f.printDevice ? "\"" + *f.printDevice + "\"" : "none") << std::hex << "\nafterDate "
        << f.afterDate << "\nbeforeDate " << f.beforeDate << "\n";
    return out.str();
}

constexpr uint32_t dosDate(int year, int month, int day) {
    return static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16;
}

uint32_t today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

struct HandlerCase {
    std::vector<std::string> args;
    void (*expect)(Fields&);
};

const HandlerCase HANDLER_CASES[] = {
    {{}, [](Fields&) {}},
    // Commands: the last one wins; EXTRACT and TEST keep a scope given earlier.
    {{"-test"}, [](Fields& f) { f.command = 9; }},
    {{"-test", "-extract"}, [](Fields& f) { f.command = 6; }},
    {{"-ext=freshen"}, [](Fields& f) { f.extractScope = 1; }},
    {{"-TEST=Update", "-extract"}, [](Fields& f) { f.extractScope = 2; }},
    {{"-console"}, [](Fields& f) { f.command = 13; }},
    {{"-help=whatever"}, [](Fields& f) { f.command = 10; }},
    {{"-lic"}, [](Fields& f) { f.command = 11; }},
    {{"-version"}, [](Fields& f) { f.command = 20, f.versionValue = 2; }},
    {{"-ver=major"}, [](Fields& f) { f.command = 20, f.versionValue = 2; }},
    {{"-ver=MINOR"}, [](Fields& f) { f.command = 20, f.versionValue = 52; }},
    {{"-ver=st"}, [](Fields& f) { f.command = 20, f.versionValue = 0; }},
    // SORT applies to EXTRACT and TEST, whether it comes before or after them, but not to PRINT.
    {{"-sort"}, [](Fields& f) { f.sortKey = 2, f.sortGiven = 1, f.sortOrder = 2; }},
    {{"-sort=-size"}, [](Fields& f) { f.sortKey = 14, f.sortGiven = 1, f.sortOrder = 14; }},
    {{"-test", "-sort=date"}, [](Fields& f) { f.command = 9, f.sortKey = 4, f.sortGiven = 1, f.sortOrder = 4; }},
    {{"-print", "-sort=name"},
     [](Fields& f) { f.command = 12, f.printDevice = "PRN", f.sortKey = 2, f.sortGiven = 1; }},
    {{"-sort=name", "-print"},
     [](Fields& f) { f.command = 12, f.printDevice = "PRN", f.sortKey = 2, f.sortGiven = 1, f.sortOrder = 2; }},
    {{"-print", "-sort=size", "-test"},
     [](Fields& f) { f.command = 9, f.printDevice = "PRN", f.sortKey = 5, f.sortGiven = 1, f.sortOrder = 5; }},
    // PRINT: a device, or PRN when none was ever named.
    {{"-print=LPT2"}, [](Fields& f) { f.command = 12, f.printDevice = "LPT2"; }},
    {{"-print=lpt2", "-print"}, [](Fields& f) { f.command = 12, f.printDevice = "lpt2"; }},
    // MASK items clear (plain names) or restore (negated names) attribute bits, across options.
    {{"-mask"}, [](Fields& f) { f.attributeMask = ~0x27u; }},
    {{"-mask,hidden"}, [](Fields& f) { f.attributeMask = ~0x27u; }},
    {{"-mask=archive,readonly"}, [](Fields& f) { f.attributeMask = ~0x21u; }},
    {{"-mask=all", "-mask=-hidden"}, [](Fields& f) { f.attributeMask = ~0x25u; }},
    {{"-mask", "-mask=none"}, [](Fields&) {}},
    {{"-mask=h", "-MASK=r,S"}, [](Fields& f) { f.attributeMask = ~0x07u; }},
    {{"-mask=+system,-system"}, [](Fields&) {}},
    // TIMES items add or remove bits, across options.
    {{"-times"}, [](Fields&) {}},
    {{"-times=access,modify"}, [](Fields& f) { f.timesMask = 3; }},
    {{"-times=all,-create"}, [](Fields& f) { f.timesMask = 3; }},
    {{"-times=access", "-times=+create"}, [](Fields& f) { f.timesMask = 5; }},
    {{"-times=all", "-times=none"}, [](Fields&) {}},
    // MORE, with and without a page length.
    {{"-more"}, [](Fields& f) { f.pagingRequested = 1; }},
    {{"-more=25"}, [](Fields& f) { f.pagingRequested = 1, f.requestedPageLength = 25; }},
    {{"-more= +7lines"}, [](Fields& f) { f.pagingRequested = 1, f.requestedPageLength = 7; }},
    {{"-more="}, [](Fields& f) { f.pagingRequested = 1; }},
    // VOLUME takes a drive letter at most.
    {{"-volume"}, [](Fields& f) { f.restoreVolumeLabel = 1; }},
    {{"-vol=c"}, [](Fields& f) { f.restoreVolumeLabel = 1; }},
    // PASSWORD: the value is kept; without one (or empty) the password is asked for later.
    {{"-pass=bastion"}, [](Fields& f) { f.passwordGiven = 1, f.password = "bastion"; }},
    {{"-password="}, [](Fields& f) { f.passwordGiven = 1; }},
    {{"-password=x", "-password"}, [](Fields& f) { f.passwordGiven = 1; }},
    // TRANSLATE: the first letter of the value decides, after an opening quote.
    {{"-translate"}, [](Fields& f) { f.eolTranslation = 2; }},
    {{"-tr=unix"}, [](Fields& f) { f.eolTranslation = 1; }},
    {{"-tr=Mac"}, [](Fields& f) { f.eolTranslation = 3; }},
    {{"-tr=dos"}, [](Fields& f) { f.eolTranslation = 2; }},
    {{"-tr=\"mac\""}, [](Fields& f) { f.eolTranslation = 3; }},
    {{"-tr=x"}, [](Fields&) {}},
    {{"-translate", "--translate"}, [](Fields&) {}},
    {{"-tr=u", "--T"}, [](Fields&) {}},
    // OVERWRITE: all without a value.
    {{"-o"}, [](Fields& f) { f.overwriteMode = 2; }},
    {{"-o=N"}, [](Fields& f) { f.overwriteMode = 1; }},
    {{"-o", "-overwrite=prompt"}, [](Fields&) {}},
    // Dates: the value in the order of the time, or today without one.
    {{"-after=12311999"}, [](Fields& f) { f.dateFilter = 1, f.afterDate = dosDate(1999, 12, 31); }},
    {{"-bef=010100"}, [](Fields& f) { f.dateFilter = 2, f.beforeDate = dosDate(2000, 1, 1); }},
    {{"-after"}, [](Fields& f) { f.dateFilter = 1, f.afterDate = today(); }},
    {{"-locale=env", "-after=123180", "-before=010279"},
     [](Fields& f) { f.dateFilter = 3, f.afterDate = dosDate(1980, 12, 31), f.beforeDate = dosDate(2079, 1, 2); }},
    // Flags.
    {{"-directories"}, [](Fields& f) { f.recreateDirectories = 1; }},
    {{"-lowercase"}, [](Fields& f) { f.lowercaseNames = 1; }},
    {{"-links"}, [](Fields& f) { f.makeSymbolicLinks = 1; }},
    {{"-lin=y"}, [](Fields& f) { f.makeSymbolicLinks = 1; }},
    {{"-noextended"}, [](Fields& f) { f.keepExtendedAttributes = 0; }},
    {{"-silent"}, [](Fields& f) { f.outputSuppressed = 1; }},
    {{"-warning"}, [](Fields& f) { f.pauseAfterWarnings = 1; }},
    // Accepted, with or without a value, and without effect.
    {{"-filetype=x", "-id", "-nametype", "-permission=z", "--permission", "-locale"}, [](Fields&) {}},
};

}  // namespace

TEST_F(CommandLineTest, EachHandlerSetsItsFields) {
    // The date order LOCALE reads comes from the time locale; the C locale is month-day-year.
    ScopedEnv locale("LC_ALL", "C");
    for (const HandlerCase& c : HANDLER_CASES) {
        std::string args;
        for (const std::string& arg : c.args) args += arg + " ";
        SCOPED_TRACE(args);
        resetRunSettings();
        applyAll(c.args);
        Fields expected;
        c.expect(expected);
        EXPECT_EQ(describe(snapshot(runSettings())), describe(expected));
    }
}

TEST_F(CommandLineTest, DescribesTheAttributesAMaskRemoves) {
    struct Case {
        uint32_t mask;
        const char* text;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, "None"},
        {~0x27u, "Read-Only, Hidden, System, Archive"},
        {~0x01u, "Read-Only"},
        {~0x21u, "Read-Only, Archive"},
        {~0x06u, "Hidden, System"},
        {~0x20u, "Archive"},
        {0x27u, "None"},
    };
    for (const Case& c : cases) {
        char out[DESCRIBE_MASK_SIZE];
        std::memset(out, 'x', sizeof out);
        EXPECT_STREQ(describeAttributeMask(c.mask, out), c.text);
    }
}

TEST_F(CommandLineTest, IncludeAndExcludeOptionsAddPatterns) {
    applyAll({"-include=*.txt", "-exc=docs\\*.bak", "-include", "-exclude=", "-inc=a.c"});
    context().nameList.reverseIncludes();
    EXPECT_EQ(includes(), (std::vector<std::string>{"*.txt", "a.c"}));
    EXPECT_EQ(excludes(), (std::vector<std::string>{"docs/*.bak"}));
}
