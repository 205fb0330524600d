#pragma once
// The options and their sub-option values. The order of the rows matters: both matchers take the rows in
// this order, and an ambiguity is decided by it.
#include <array>
#include <cstdint>

#include "driver/option_handlers.h"
#include "driver/option_parser.h"
#include "settings/run_settings.h"

struct OptionEntry {
    const char* keyword;  // upper case
    uint16_t code;
    OptionHandler handler;  // null: the option is accepted and does nothing
};

constexpr uint16_t OPT_AFTER = 28;
constexpr uint16_t OPT_BEFORE = 33;
constexpr uint16_t OPT_TRANSLATE = 82;
constexpr uint16_t OPT_NO_TRANSLATE = 129;

// A command's row has the command as its code; a sub-option's value is the setting it chooses.
constexpr uint16_t commandCode(Command command) { return static_cast<uint16_t>(command); }
template <typename Setting>
constexpr int32_t settingValue(Setting setting) {
    return static_cast<int32_t>(setting);
}

inline constexpr std::array<OptionEntry, 33> OPTION_TABLE = {{
    {"AFTER", OPT_AFTER, handleDate},
    {"BEFORE", OPT_BEFORE, handleDate},
    {"CONSOLE", commandCode(Command::Console), handleCommand},
    {"DIRECTORIES", 37, handleDirectories},
    {"EXCLUDE", 39, handleExclude},
    {"EXTRACT", commandCode(Command::Extract), handleExtractOrTest},
    {"FILETYPE", 83, nullptr},
    {"HELP", commandCode(Command::Help), handleCommand},
    {"ID", 44, nullptr},
    {"INCLUDE", 46, handleInclude},
    {"KEY", 48, handleKey},
    {"LICENSE", commandCode(Command::License), handleCommand},
    {"LINKS", 42, handleLinks},
    {"LOCALE", 50, handleLocale},
    {"LOWERCASE", 34, handleLowercase},
    {"MASK", 52, handleMask},
    {"MORE", 55, handleMore},
    {"NAMETYPE", 58, nullptr},
    {"NOEXTENDED", 40, handleNoExtended},
    {"OVERWRITE", 65, handleOverwrite},
    {"PASSWORD", 67, handlePassword},
    {"PERMISSION", 54, nullptr},
    {"-PERMISSION", 110, nullptr},
    {"PRINT", commandCode(Command::Print), handlePrint},
    {"SILENT", 73, handleSilent},
    {"SORT", 75, handleSort},
    {"TEST", commandCode(Command::Test), handleExtractOrTest},
    {"TIMES", 81, handleTimes},
    {"TRANSLATE", OPT_TRANSLATE, handleTranslate},
    {"-TRANSLATE", OPT_NO_TRANSLATE, handleNoTranslate},
    {"VERSION", commandCode(Command::Version), handleVersion},
    {"VOLUME", 84, handleVolume},
    {"WARNING", 66, handleWarning},
}};

inline constexpr std::array<SubOptionEntry, 3> SCOPE_TABLE = {{
    {"ALL", settingValue(ExtractScope::All)},
    {"FRESHEN", settingValue(ExtractScope::Freshen)},
    {"UPDATE", settingValue(ExtractScope::Update)},
}};

inline constexpr std::array<SubOptionEntry, 3> VERSION_TABLE = {{{"MAJOR", 0}, {"MINOR", 1}, {"STEP", 2}}};

inline constexpr std::array<SubOptionEntry, 1> LOCALE_TABLE = {{{"ENVIRONMENT", 0}}};

// A value of 0 or more is a set of bits to add, a negative one a mask of bits to keep.
inline constexpr std::array<SubOptionEntry, 14> ATTRIBUTES_TABLE = {{
    {"HIDDEN", -3},
    {"+HIDDEN", -3},
    {"-HIDDEN", 2},
    {"SYSTEM", -5},
    {"+SYSTEM", -5},
    {"-SYSTEM", 4},
    {"READONLY", -2},
    {"+READONLY", -2},
    {"-READONLY", 1},
    {"ARCHIVE", -33},
    {"+ARCHIVE", -33},
    {"-ARCHIVE", 32},
    {"NONE", 39},
    {"ALL", -40},
}};

inline constexpr std::array<SubOptionEntry, 3> OVERWRITE_TABLE = {{
    {"PROMPT", settingValue(OverwriteMode::Prompt)},
    {"ALL", settingValue(OverwriteMode::All)},
    {"NEVER", settingValue(OverwriteMode::Never)},
}};

// DIRECTORIES takes no value: every value is rejected.
inline constexpr std::array<SubOptionEntry, 0> DIRECTORIES_TABLE = {};

// A key's reverse order has the key's code plus this one.
constexpr int32_t SORT_DESCENDING_CODE = 9;
constexpr int32_t sortCode(SortKey key, bool descending = false) {
    return settingValue(key) + (descending ? SORT_DESCENDING_CODE : 0);
}

inline constexpr std::array<SubOptionEntry, 27> SORT_TABLE = {{
    {"CRC", sortCode(SortKey::Crc)},
    {"-CRC", sortCode(SortKey::Crc, true)},
    {"+CRC", sortCode(SortKey::Crc)},
    {"DATE", sortCode(SortKey::Date)},
    {"-DATE", sortCode(SortKey::Date, true)},
    {"+DATE", sortCode(SortKey::Date)},
    {"EXTENSION", sortCode(SortKey::Extension)},
    {"-EXTENSION", sortCode(SortKey::Extension, true)},
    {"+EXTENSION", sortCode(SortKey::Extension)},
    {"NAME", sortCode(SortKey::Name)},
    {"-NAME", sortCode(SortKey::Name, true)},
    {"+NAME", sortCode(SortKey::Name)},
    {"NATURAL", sortCode(SortKey::Natural)},
    {"-NATURAL", sortCode(SortKey::Natural, true)},
    {"+NATURAL", sortCode(SortKey::Natural)},
    {"NONE", sortCode(SortKey::Natural)},
    {"-NONE", sortCode(SortKey::Natural, true)},
    {"+NONE", sortCode(SortKey::Natural)},
    {"RATIO", sortCode(SortKey::Ratio)},
    {"-RATIO", sortCode(SortKey::Ratio, true)},
    {"+RATIO", sortCode(SortKey::Ratio)},
    {"SIZE", sortCode(SortKey::Size)},
    {"-SIZE", sortCode(SortKey::Size, true)},
    {"+SIZE", sortCode(SortKey::Size)},
    {"COMMENT", sortCode(SortKey::Comment)},
    {"-COMMENT", sortCode(SortKey::Comment, true)},
    {"+COMMENT", sortCode(SortKey::Comment)},
}};

// Negative values as for the attributes: the bits to keep.
constexpr int32_t timesKept(uint32_t removed) { return static_cast<int32_t>(~removed); }
inline constexpr std::array<SubOptionEntry, 11> TIMES_TABLE = {{
    {"ACCESS", TIMES_ACCESS},
    {"MODIFY", TIMES_MODIFY},
    {"CREATE", TIMES_CREATE},
    {"+ACCESS", TIMES_ACCESS},
    {"+MODIFY", TIMES_MODIFY},
    {"+CREATE", TIMES_CREATE},
    {"-ACCESS", timesKept(TIMES_ACCESS)},
    {"-MODIFY", timesKept(TIMES_MODIFY)},
    {"-CREATE", timesKept(TIMES_CREATE)},
    {"NONE", timesKept(TIMES_ACCESS | TIMES_MODIFY | TIMES_CREATE)},
    {"ALL", TIMES_ACCESS | TIMES_MODIFY | TIMES_CREATE},
}};
