#include "driver/option_handlers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_context.h"
#include "console/messages.h"
#include "driver/date_filter.h"
#include "driver/list_file.h"
#include "driver/option_table.h"
#include "format/message_numbers.h"

namespace {

constexpr int SUB_OPTION_ERROR = E_UNKNOWN_SUB_OPTION;
constexpr char DEFAULT_PRINT_DEVICE[] = "PRN";

// A copy of text that outlives the argument or list-file line it came from.
std::unique_ptr<char[]> copyOf(const char* text) {
    size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
    if (!copy) outOfMemory();
    std::memcpy(copy.get(), text, size);
    return copy;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// MASK and TIMES: every item of the comma-separated value adds bits (0 or more) or keeps a mask (negative).
template <typename Bits>
int applyBitItems(const char* value, std::span<const SubOptionEntry> table, Bits* bits) {
    const char* item = value;
    for (;;) {
        int32_t matched;
        if (!matchSubOption(item, table, &matched)) return SUB_OPTION_ERROR;
        if (matched >= 0)
            *bits = static_cast<Bits>(*bits | static_cast<Bits>(matched));
        else
            *bits = static_cast<Bits>(*bits & static_cast<Bits>(matched));
        const char* comma = std::strchr(item, ',');
        if (!comma) return 0;
        item = comma + 1;
    }
}

// A SORT code: a key, or a key counted on from SORT_DESCENDING_CODE for its reverse order.
SortOrder sortOrderOf(int32_t code) {
    if (code >= SORT_DESCENDING_CODE) return {static_cast<SortKey>(code - SORT_DESCENDING_CODE), true};
    return {static_cast<SortKey>(code), false};
}

// A decimal number as the C library reads one: leading blanks and a sign allowed, stopping at the first
// other character; 0 when there are no digits. Values beyond the range of int32 are held at its ends.
int32_t readDecimal(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

const char* optionValue(const char* text) {
    const char* equals = std::strchr(text, '=');
    if (!equals || equals[1] == '\0') return nullptr;
    return equals + 1;
}

int handleCommand(OptionParser& parser, const char*, uint16_t code) {
    parser.settings().command = static_cast<Command>(code);
    return 0;
}

int handleExtractOrTest(OptionParser& parser, const char* text, uint16_t code) {
    RunSettings& settings = parser.settings();
    settings.command = static_cast<Command>(code);
    if (const char* value = optionValue(text)) {
        int32_t scope;
        if (!matchSubOption(value, SCOPE_TABLE, &scope)) return SUB_OPTION_ERROR;
        settings.extractScope = static_cast<ExtractScope>(scope);
    }
    // A SORT given before the command applies to it.
    if (settings.sortGiven) settings.sortOrder = settings.sortKey;
    return 0;
}

int handlePrint(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    settings.command = Command::Print;
    if (const char* value = optionValue(text)) settings.printDevice = copyOf(value);
    if (!settings.printDevice) settings.printDevice = copyOf(DEFAULT_PRINT_DEVICE);
    return 0;
}

int handleVersion(OptionParser& parser, const char* text, uint16_t) {
    // The value the run returns to the shell: the major, minor or step number of 2.52.
    static constexpr int32_t VERSION_NUMBERS[] = {2, 52, 0};
    RunSettings& settings = parser.settings();
    settings.command = Command::Version;
    settings.versionValue = VERSION_NUMBERS[0];
    if (const char* value = optionValue(text)) {
        int32_t part;
        if (!matchSubOption(value, VERSION_TABLE, &part)) {
            settings.versionValue = 0;
            return SUB_OPTION_ERROR;
        }
        settings.versionValue = VERSION_NUMBERS[part];
    }
    return 0;
}

int handleDate(OptionParser& parser, const char* text, uint16_t code) {
    RunSettings& settings = parser.settings();
    bool after = code == OPT_AFTER;
    (after ? settings.afterDateGiven : settings.beforeDateGiven) = true;
    uint32_t& limit = after ? settings.afterDate : settings.beforeDate;
    if (const char* value = optionValue(text))
        return parseDateValue(value, static_cast<int32_t>(settings.dateOrder), &limit) == 0 ? 0 : SUB_OPTION_ERROR;
    limit = todayDosDateTime();
    return 0;
}

int handleDirectories(OptionParser& parser, const char* text, uint16_t) {
    parser.settings().recreateDirectories = true;
    int32_t unused;
    if (const char* value = optionValue(text))
        if (!matchSubOption(value, DIRECTORIES_TABLE, &unused)) return SUB_OPTION_ERROR;
    return 0;
}

int handleExclude(OptionParser&, const char* text, uint16_t) {
    if (const char* value = optionValue(text)) {
        if (value[0] == '@')
            readListFile(value + 1, true);
        else
            archiveContext()->nameList.addExclude(value);
    }
    return 0;
}

int handleInclude(OptionParser&, const char* text, uint16_t) {
    if (const char* value = optionValue(text)) {
        if (value[0] == '@')
            readListFile(value + 1, false);
        else
            archiveContext()->nameList.addInclude(value);
    }
    return 0;
}

int handleLocale(OptionParser& parser, const char* text, uint16_t) {
    if (const char* value = optionValue(text)) {
        int32_t unused;
        if (!matchSubOption(value, LOCALE_TABLE, &unused)) return SUB_OPTION_ERROR;
    }
    int order = readSystemDateOrder();
    parser.settings().dateOrder = order < 0 ? DateOrder::MonthDayYear : static_cast<DateOrder>(order);
    return 0;
}

// A value is accepted and changes nothing, as before the option had an effect.
int handleLinks(OptionParser& parser, const char*, uint16_t) {
    parser.settings().makeSymbolicLinks = true;
    return 0;
}

int handleLowercase(OptionParser& parser, const char*, uint16_t) {
    parser.settings().lowercaseNames = true;
    return 0;
}

int handleMask(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    const char* value = optionValue(text);
    if (!value) {
        settings.attributeMask &= ~0x27u;
        return 0;
    }
    return applyBitItems(value, ATTRIBUTES_TABLE, &settings.attributeMask);
}

int handleMore(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    settings.pagingRequested = true;
    if (const char* value = optionValue(text)) {
        int32_t lines = readDecimal(value);
        if (lines == 0) return SUB_OPTION_ERROR;
        settings.requestedPageLength = lines;
    }
    return 0;
}

int handleNoExtended(OptionParser& parser, const char*, uint16_t) {
    parser.settings().keepExtendedAttributes = false;
    return 0;
}

int handleOverwrite(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    const char* value = optionValue(text);
    if (!value) {
        settings.overwriteMode = OverwriteMode::All;
        return 0;
    }
    int32_t mode;
    if (!matchSubOption(value, OVERWRITE_TABLE, &mode)) return SUB_OPTION_ERROR;
    settings.overwriteMode = static_cast<OverwriteMode>(mode);
    return 0;
}

int handlePassword(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    settings.passwordGiven = true;
    const char* value = optionValue(text);
    // Without a value the password is asked for when an encrypted entry needs it.
    settings.password = value ? copyOf(value) : nullptr;
    return 0;
}

int handleKey(OptionParser& parser, const char* text, uint16_t) {
    // The key is read when an archive is checked: a KEY with HELP or VERSION reads nothing.
    const char* value = optionValue(text);
    if (!value) return SUB_OPTION_ERROR;
    parser.settings().publicKey = copyOf(value);
    return 0;
}

int handleSilent(OptionParser& parser, const char*, uint16_t) {
    parser.settings().outputSuppressed = true;
    return 0;
}

int handleSort(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    settings.sortKey = {SortKey::Name, false};
    if (const char* value = optionValue(text)) {
        int32_t code;
        if (!matchSubOption(value, SORT_TABLE, &code)) return SUB_OPTION_ERROR;
        settings.sortKey = sortOrderOf(code);
    }
    settings.sortGiven = true;
    // After PRINT, CONSOLE and the screens the order stays natural; EXTRACT and TEST take it over later.
    if (settings.command == Command::Extract || settings.command == Command::Test)
        settings.sortOrder = settings.sortKey;
    return 0;
}

int handleTimes(OptionParser& parser, const char* text, uint16_t) {
    const char* value = optionValue(text);
    if (!value) return 0;
    return applyBitItems(value, TIMES_TABLE, &parser.settings().timesMask);
}

int handleTranslate(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    const char* value = optionValue(text);
    if (!value) {
        settings.eolTranslation = EolTranslation::Dos;
        return 0;
    }
    // A list file keeps the quotes around a value; the letter comes after an opening one.
    if (value[0] == '"') ++value;
    switch (value[0]) {
    case 'D':
    case 'd':
        settings.eolTranslation = EolTranslation::Dos;
        break;
    case 'M':
    case 'm':
        settings.eolTranslation = EolTranslation::Mac;
        break;
    case 'U':
    case 'u':
        settings.eolTranslation = EolTranslation::Unix;
        break;
    default:
        settings.eolTranslation = EolTranslation::None;
        break;
    }
    return 0;
}

int handleNoTranslate(OptionParser& parser, const char*, uint16_t) {
    parser.settings().eolTranslation = EolTranslation::None;
    return 0;
}

int handleVolume(OptionParser& parser, const char* text, uint16_t) {
    RunSettings& settings = parser.settings();
    settings.restoreVolumeLabel = true;
    const char* value = optionValue(text);
    if (!value) return 0;
    // The value names a drive by its letter, which has no further effect.
    if (value[1] != '\0') {
        settings.restoreVolumeLabel = false;
        return SUB_OPTION_ERROR;
    }
    return isAsciiLetter(value[0]) ? 0 : SUB_OPTION_ERROR;
}

int handleWarning(OptionParser& parser, const char*, uint16_t) {
    parser.settings().pauseAfterWarnings = true;
    return 0;
}
