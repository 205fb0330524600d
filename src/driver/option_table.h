#pragma once
// The options and their sub-option values. The order of the rows matters: both matchers take the rows in
// this order, and an ambiguity is decided by it.
#include <array>
#include <cstdint>

#include "driver/option_handlers.h"
#include "driver/option_parser.h"

struct OptionEntry {
    const char* keyword;  // upper case
    uint16_t code;
    OptionHandler handler;  // null: the option is accepted and does nothing
};

constexpr uint16_t OPT_AFTER = 28;
constexpr uint16_t OPT_BEFORE = 33;
constexpr uint16_t OPT_TRANSLATE = 82;
constexpr uint16_t OPT_NO_TRANSLATE = 129;

inline constexpr std::array<OptionEntry, 32> OPTION_TABLE = {{
    {"AFTER", OPT_AFTER, handleDate},
    {"BEFORE", OPT_BEFORE, handleDate},
    {"CONSOLE", 13, handleCommand},
    {"DIRECTORIES", 37, handleDirectories},
    {"EXCLUDE", 39, handleExclude},
    {"EXTRACT", 6, handleExtractOrTest},
    {"FILETYPE", 83, nullptr},
    {"HELP", 10, handleCommand},
    {"ID", 44, nullptr},
    {"INCLUDE", 46, handleInclude},
    {"LICENSE", 11, handleCommand},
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
    {"PRINT", 12, handlePrint},
    {"SILENT", 73, handleSilent},
    {"SORT", 75, handleSort},
    {"TEST", 9, handleExtractOrTest},
    {"TIMES", 81, handleTimes},
    {"TRANSLATE", OPT_TRANSLATE, handleTranslate},
    {"-TRANSLATE", OPT_NO_TRANSLATE, handleNoTranslate},
    {"VERSION", 20, handleVersion},
    {"VOLUME", 84, handleVolume},
    {"WARNING", 66, handleWarning},
}};

inline constexpr std::array<SubOptionEntry, 3> SCOPE_TABLE = {{{"ALL", 0}, {"FRESHEN", 1}, {"UPDATE", 2}}};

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

inline constexpr std::array<SubOptionEntry, 3> OVERWRITE_TABLE = {{{"PROMPT", 0}, {"ALL", 2}, {"NEVER", 1}}};

// DIRECTORIES takes no value: every value is rejected.
inline constexpr std::array<SubOptionEntry, 0> DIRECTORIES_TABLE = {};

// A key's reverse order has the key's code plus this one.
constexpr int32_t SORT_DESCENDING_CODE = 9;

inline constexpr std::array<SubOptionEntry, 27> SORT_TABLE = {{
    {"CRC", 7},       {"-CRC", 16},       {"+CRC", 7},       {"DATE", 4}, {"-DATE", 13}, {"+DATE", 4},
    {"EXTENSION", 3}, {"-EXTENSION", 12}, {"+EXTENSION", 3}, {"NAME", 2}, {"-NAME", 11}, {"+NAME", 2},
    {"NATURAL", 0},   {"-NATURAL", 9},    {"+NATURAL", 0},   {"NONE", 0}, {"-NONE", 9},  {"+NONE", 0},
    {"RATIO", 6},     {"-RATIO", 15},     {"+RATIO", 6},     {"SIZE", 5}, {"-SIZE", 14}, {"+SIZE", 5},
    {"COMMENT", 8},   {"-COMMENT", 17},   {"+COMMENT", 8},
}};

// Negative values as for the attributes.
inline constexpr std::array<SubOptionEntry, 11> TIMES_TABLE = {{
    {"ACCESS", 1},
    {"MODIFY", 2},
    {"CREATE", 4},
    {"+ACCESS", 1},
    {"+MODIFY", 2},
    {"+CREATE", 4},
    {"-ACCESS", -2},
    {"-MODIFY", -3},
    {"-CREATE", -5},
    {"NONE", -8},
    {"ALL", 7},
}};
