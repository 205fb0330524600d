// What every option does to RunSettings, as one table: the options given, and the fields that then differ
// from the defaults. Every other field must keep its default.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "driver/option_parser.h"
#include "driver_test_support.h"
#include "settings/run_settings.h"

namespace {

// A text as the options keep it.
SettingText text(const char* value) {
    std::unique_ptr<char[]> copy(new char[std::strlen(value) + 1]);
    std::strcpy(copy.get(), value);
    return SettingText(std::move(copy));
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
    void (*expect)(RunSettings&);
};

const HandlerCase HANDLER_CASES[] = {
    {{}, [](RunSettings&) {}},
    // Commands: the last one wins; EXTRACT and TEST keep a scope given earlier.
    {{"-test"}, [](RunSettings& f) { f.command = Command::Test; }},
    {{"-test", "-extract"}, [](RunSettings& f) { f.command = Command::Extract; }},
    {{"-ext=freshen"}, [](RunSettings& f) { f.extractScope = ExtractScope::Freshen; }},
    {{"-TEST=Update", "-extract"}, [](RunSettings& f) { f.extractScope = ExtractScope::Update; }},
    {{"-console"}, [](RunSettings& f) { f.command = Command::Console; }},
    {{"-help=whatever"}, [](RunSettings& f) { f.command = Command::Help; }},
    {{"-lic"}, [](RunSettings& f) { f.command = Command::License; }},
    {{"-version"}, [](RunSettings& f) { f.command = Command::Version, f.versionValue = 2; }},
    {{"-ver=major"}, [](RunSettings& f) { f.command = Command::Version, f.versionValue = 2; }},
    {{"-ver=MINOR"}, [](RunSettings& f) { f.command = Command::Version, f.versionValue = 52; }},
    {{"-ver=st"}, [](RunSettings& f) { f.command = Command::Version, f.versionValue = 0; }},
    // SORT applies to EXTRACT and TEST, whether it comes before or after them, but not to PRINT.
    {{"-sort"},
     [](RunSettings& f) {
         f.sortKey = {SortKey::Name, false}, f.sortGiven = true, f.sortOrder = {SortKey::Name, false};
     }},
    {{"-sort=-size"},
     [](RunSettings& f) {
         f.sortKey = {SortKey::Size, true}, f.sortGiven = true, f.sortOrder = {SortKey::Size, true};
     }},
    {{"-test", "-sort=date"},
     [](RunSettings& f) {
         f.command = Command::Test, f.sortKey = {SortKey::Date, false}, f.sortGiven = true,
         f.sortOrder = {SortKey::Date, false};
     }},
    {{"-print", "-sort=name"},
     [](RunSettings& f) {
         f.command = Command::Print, f.printDevice = text("PRN"), f.sortKey = {SortKey::Name, false},
         f.sortGiven = true;
     }},
    {{"-sort=name", "-print"},
     [](RunSettings& f) {
         f.command = Command::Print, f.printDevice = text("PRN"), f.sortKey = {SortKey::Name, false},
         f.sortGiven = true, f.sortOrder = {SortKey::Name, false};
     }},
    {{"-print", "-sort=size", "-test"},
     [](RunSettings& f) {
         f.command = Command::Test, f.printDevice = text("PRN"), f.sortKey = {SortKey::Size, false}, f.sortGiven = true,
         f.sortOrder = {SortKey::Size, false};
     }},
    // PRINT: a device, or PRN when none was ever named.
    {{"-print=LPT2"}, [](RunSettings& f) { f.command = Command::Print, f.printDevice = text("LPT2"); }},
    {{"-print=lpt2", "-print"}, [](RunSettings& f) { f.command = Command::Print, f.printDevice = text("lpt2"); }},
    // MASK items clear (plain names) or restore (negated names) attribute bits, across options.
    {{"-mask"}, [](RunSettings& f) { f.attributeMask = ~0x27u; }},
    {{"-mask,hidden"}, [](RunSettings& f) { f.attributeMask = ~0x27u; }},
    {{"-mask=archive,readonly"}, [](RunSettings& f) { f.attributeMask = ~0x21u; }},
    {{"-mask=all", "-mask=-hidden"}, [](RunSettings& f) { f.attributeMask = ~0x25u; }},
    {{"-mask", "-mask=none"}, [](RunSettings&) {}},
    {{"-mask=h", "-MASK=r,S"}, [](RunSettings& f) { f.attributeMask = ~0x07u; }},
    {{"-mask=+system,-system"}, [](RunSettings&) {}},
    // TIMES items add or remove bits, across options.
    {{"-times"}, [](RunSettings&) {}},
    {{"-times=access,modify"}, [](RunSettings& f) { f.timesMask = TIMES_ACCESS | TIMES_MODIFY; }},
    {{"-times=all,-create"}, [](RunSettings& f) { f.timesMask = TIMES_ACCESS | TIMES_MODIFY; }},
    {{"-times=access", "-times=+create"}, [](RunSettings& f) { f.timesMask = TIMES_ACCESS | TIMES_CREATE; }},
    {{"-times=all", "-times=none"}, [](RunSettings&) {}},
    // MORE, with and without a page length.
    {{"-more"}, [](RunSettings& f) { f.pagingRequested = true; }},
    {{"-more=25"}, [](RunSettings& f) { f.pagingRequested = true, f.requestedPageLength = 25; }},
    {{"-more= +7lines"}, [](RunSettings& f) { f.pagingRequested = true, f.requestedPageLength = 7; }},
    {{"-more="}, [](RunSettings& f) { f.pagingRequested = true; }},
    // VOLUME takes a drive letter at most.
    {{"-volume"}, [](RunSettings& f) { f.restoreVolumeLabel = true; }},
    {{"-vol=c"}, [](RunSettings& f) { f.restoreVolumeLabel = true; }},
    // PASSWORD: the value is kept; without one (or empty) the password is asked for later.
    {{"-pass=bastion"}, [](RunSettings& f) { f.passwordGiven = true, f.password = text("bastion"); }},
    {{"-password="}, [](RunSettings& f) { f.passwordGiven = true; }},
    {{"-password=x", "-password"}, [](RunSettings& f) { f.passwordGiven = true; }},
    // TRANSLATE: the first letter of the value decides, after an opening quote.
    {{"-translate"}, [](RunSettings& f) { f.eolTranslation = EolTranslation::Dos; }},
    {{"-tr=unix"}, [](RunSettings& f) { f.eolTranslation = EolTranslation::Unix; }},
    {{"-tr=Mac"}, [](RunSettings& f) { f.eolTranslation = EolTranslation::Mac; }},
    {{"-tr=dos"}, [](RunSettings& f) { f.eolTranslation = EolTranslation::Dos; }},
    {{"-tr=\"mac\""}, [](RunSettings& f) { f.eolTranslation = EolTranslation::Mac; }},
    {{"-tr=x"}, [](RunSettings&) {}},
    {{"-translate", "--translate"}, [](RunSettings&) {}},
    {{"-tr=u", "--T"}, [](RunSettings&) {}},
    // OVERWRITE: all without a value.
    {{"-o"}, [](RunSettings& f) { f.overwriteMode = OverwriteMode::All; }},
    {{"-o=N"}, [](RunSettings& f) { f.overwriteMode = OverwriteMode::Never; }},
    {{"-o", "-overwrite=prompt"}, [](RunSettings&) {}},
    // Dates: the value in the order of the time, or today without one.
    {{"-after=12311999"}, [](RunSettings& f) { f.afterDateGiven = true, f.afterDate = dosDate(1999, 12, 31); }},
    {{"-bef=010100"}, [](RunSettings& f) { f.beforeDateGiven = true, f.beforeDate = dosDate(2000, 1, 1); }},
    {{"-after"}, [](RunSettings& f) { f.afterDateGiven = true, f.afterDate = today(); }},
    {{"-locale=env", "-after=123180", "-before=010279"},
     [](RunSettings& f) {
         f.afterDateGiven = f.beforeDateGiven = true, f.afterDate = dosDate(1980, 12, 31),
         f.beforeDate = dosDate(2079, 1, 2);
     }},
    // Flags.
    {{"-directories"}, [](RunSettings& f) { f.recreateDirectories = true; }},
    {{"-lowercase"}, [](RunSettings& f) { f.lowercaseNames = true; }},
    {{"-links"}, [](RunSettings& f) { f.makeSymbolicLinks = true; }},
    {{"-lin=y"}, [](RunSettings& f) { f.makeSymbolicLinks = true; }},
    {{"-noextended"}, [](RunSettings& f) { f.keepExtendedAttributes = false; }},
    {{"-silent"}, [](RunSettings& f) { f.outputSuppressed = true; }},
    {{"-warning"}, [](RunSettings& f) { f.pauseAfterWarnings = true; }},
    // Accepted, with or without a value, and without effect.
    {{"-filetype=x", "-id", "-nametype", "-permission=z", "--permission", "-locale"}, [](RunSettings&) {}},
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
        RunSettings expected;
        c.expect(expected);
        EXPECT_TRUE(runSettings() == expected);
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
