#pragma once
// Every setting the options control; one record per process, written only by the option parser.
#include <cstdint>

#include "platform/clock.h"  // DATE_ORDER_MDY, DATE_ORDER_DMY, DATE_ORDER_YMD
#include "settings/setting_text.h"
#include "settings/sort_order.h"

// The values are the option table's codes of the commands.
enum class Command : int32_t { Extract = 6, Test = 9, Help = 10, License = 11, Print = 12, Console = 13, Version = 20 };

// The values are those of the EXTRACT and TEST sub-option table.
enum class ExtractScope : int32_t { All = 0, Freshen = 1, Update = 2 };

// The values are those of the OVERWRITE sub-option table.
enum class OverwriteMode : int32_t { Prompt = 0, Never = 1, All = 2 };

// The order of day, month and year in the dates of AFTER and BEFORE, as the clock reports it.
enum class DateOrder : int32_t {
    MonthDayYear = DATE_ORDER_MDY,
    DayMonthYear = DATE_ORDER_DMY,
    YearMonthDay = DATE_ORDER_YMD,
};

enum class EolTranslation : int32_t { None = 0, Unix = 1, Dos = 2, Mac = 3 };

// The times TIMES restores, as bits: the TIMES sub-option table adds and removes them.
constexpr uint32_t TIMES_ACCESS = 1;
constexpr uint32_t TIMES_MODIFY = 2;
constexpr uint32_t TIMES_CREATE = 4;

struct RunSettings {
    Command command = Command::Extract;
    ExtractScope extractScope = ExtractScope::All;
    OverwriteMode overwriteMode = OverwriteMode::Prompt;
    uint32_t attributeMask = 0xFFFFFFFFu;
    bool recreateDirectories = false;
    bool afterDateGiven = false;
    bool beforeDateGiven = false;
    SortOrder sortKey;    // the last SORT's
    SortOrder sortOrder;  // what EXTRACT and TEST take over
    uint32_t timesMask = 0;
    int32_t versionValue = 0;
    int32_t requestedPageLength = 0;
    DateOrder dateOrder = DateOrder::MonthDayYear;
    bool keepExtendedAttributes = true;
    bool pagingRequested = false;
    bool passwordGiven = false;
    bool pauseAfterWarnings = false;
    bool outputSuppressed = false;
    bool sortGiven = false;
    bool restoreVolumeLabel = false;
    bool lowercaseNames = false;
    bool makeSymbolicLinks = false;  // LINKS: Unix link entries become links, not files of their target text
    EolTranslation eolTranslation = EolTranslation::None;
    SettingText password;     // none when empty
    SettingText printDevice;  // none when empty
    SettingText publicKey;    // KEY: the minisign public key (or its file) the archive must be signed with
    uint32_t afterDate = 0;
    uint32_t beforeDate = 0;
    // The words after "--" on the command line, neither options nor names: the arguments of the program
    // run after the extraction. They point into the command line, which outlives the run.
    const char* const* programArguments = nullptr;
    int32_t programArgumentCount = 0;

    bool operator==(const RunSettings&) const = default;
};

// The process-wide settings, as every part of the run reads them.
const RunSettings& runSettings();
// The same to write, for the option parser alone (and a test that sets a run up by hand): what the run
// learns on its way (answers, the volumes it finds) is its own state, not a setting.
RunSettings& writableRunSettings();

bool needsArchive(Command command);
bool readsExistingArchive(Command command);
