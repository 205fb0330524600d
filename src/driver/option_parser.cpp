/*
 * Turns the command line into run settings and archive names. parseCommandLine walks the words in
 * order and puts the stored option words right after argument zero. Each word goes to
 * takeArgument, which sends options to applyOption, '@' words to the list-file reader, and the
 * rest to the shared ArchiveContext. applyOption finds the option's row with matchOption and calls
 * its handler on the process-wide OptionParser, whose settings are the writable RunSettings.
 * Handlers read their values with matchSubOption.
 */
#include "driver/option_parser.h"

#include <cstring>

#include "archive/archive_context.h"
#include "console/messages.h"
#include "driver/list_file.h"
#include "driver/option_table.h"
#include "driver/screens.h"
#include "driver/stored_options.h"
#include "format/message_numbers.h"
#include "platform/file_system.h"

namespace {

// ASCII only, so matching does not depend on the locale.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Options and sub-options begin with a letter, a digit, or the sign of a negated keyword.
bool mayStartKeyword(char c) { return isAsciiAlnum(c) || c == '-' || c == '+'; }

// A keyword ends at the text's end, at '=' before its value, or at ',' before the next sub-option.
bool endsKeyword(char c) { return c == '\0' || c == '=' || c == ','; }

}  // namespace

// Making the parser resets the shared RunSettings, so the first call to optionParser() clears
// them.
OptionParser::OptionParser() { resetToDefaults(); }

OptionParser::~OptionParser() = default;

// A set bit leaves its name out: mask 0xFFFFFFFE gives "Read-Only", and 0xFFFFFFFF gives "None".
// The longest result, "Read-Only, Hidden, System, Archive", is 34 characters and fits the 40
// bytes.
char* OptionParser::describeAttributeMask(uint32_t mask, char* out) {
    struct Name {
        uint32_t bit;
        const char* text;
    };
    static constexpr Name NAMES[] = {{0x01, "Read-Only"}, {0x02, "Hidden"}, {0x04, "System"}, {0x20, "Archive"}};
    out[0] = '\0';
    bool first = true;
    for (const Name& name : NAMES) {
        if (mask & name.bit) continue;
        if (!first) appendText(out, DESCRIBE_MASK_SIZE, ", ");
        appendText(out, DESCRIBE_MASK_SIZE, name.text);
        first = false;
    }
    if (first) copyText(out, DESCRIBE_MASK_SIZE, "None");
    return out;
}

void OptionParser::resetToDefaults() { writableRunSettings() = RunSettings{}; }

OptionParser& optionParser() {
    static OptionParser parser;
    return parser;
}

char* describeAttributeMask(uint32_t mask, char* out) { return optionParser().describeAttributeMask(mask, out); }

void resetRunSettings() { optionParser().resetToDefaults(); }

bool isOptionLead(char c) { return c == OPTION_LEAD; }

// The option may be abbreviated: a row counts only when the text's keyword, up to its first '=' or
// ',', is a prefix of the row's keyword. For example, "LO" fits LOCALE and LOWERCASE and is
// ambiguous, while "LOC=x" picks LOCALE alone.
int matchOption(const char* text) {
    if (!mayStartKeyword(text[0])) return OPTION_NONE;
    // The whole text counts toward the limit, value included: 271 characters or more are too long.
    size_t length = strnlen(text, MAX_OPTION_TEXT + 1);
    if (length > MAX_OPTION_TEXT) return OPTION_TOO_LONG;
    char upper[MAX_OPTION_TEXT + 1];
    // The terminator is copied too, so the compare below stops at the text's end.
    for (size_t i = 0; i <= length; ++i) upper[i] = upperAscii(text[i]);

    size_t best = 0;
    int count = 0;
    int selected = OPTION_NONE;
    for (size_t index = 0; index < OPTION_TABLE.size(); ++index) {
        const char* keyword = OPTION_TABLE[index].keyword;
        size_t k = 0;
        while (keyword[k] && upper[k] && keyword[k] == upper[k]) ++k;
        if (!endsKeyword(upper[k])) continue;
        if (k > best) {
            selected = static_cast<int>(index);
            count = 1;
            best = k;
        } else if (k == best && best > 0) {
            selected = static_cast<int>(index);
            ++count;
        }
    }
    if (count == 0) return OPTION_NONE;
    return count == 1 ? selected : OPTION_AMBIGUOUS;
}

// The handler gets the full text, value included, and the row's code. A row without a handler is
// accepted and does nothing.
int applyOption(const char* text) {
    int index = matchOption(text);
    if (index == OPTION_NONE) return E_UNKNOWN_OPTION;
    if (index == OPTION_TOO_LONG) return E_OPTION_TOO_LONG;
    if (index == OPTION_AMBIGUOUS) return E_AMBIGUOUS_OPTION;
    const OptionEntry& entry = OPTION_TABLE[static_cast<size_t>(index)];
    if (!entry.handler) return 0;
    return entry.handler(optionParser(), text, entry.code);
}

// Entries are taken in table order, and each one must agree with the text on the best prefix found
// so far. For example, with the sort table, "N" matches NAME to one character, then NATURAL and
// NONE differ at position 1 and raise the count to 3, so it is ambiguous. "NAM" makes NATURAL and
// NONE disagree inside the prefix, so NAME wins. A text that goes on past the best match, such as
// "NAMEX", matches nothing.
bool matchSubOption(const char* text, std::span<const SubOptionEntry> table, int32_t* value) {
    if (!mayStartKeyword(text[0])) return false;
    size_t best = 0;
    int candidates = 0;
    int32_t selected = 0;
    for (const SubOptionEntry& entry : table) {
        const char* keyword = entry.keyword;
        if (keyword[0] != upperAscii(text[0])) continue;
        // The text agrees with the best match so far in its first best characters; so must this entry.
        bool agrees = true;
        for (size_t i = 0; i < best && agrees; ++i) agrees = keyword[i] == upperAscii(text[i]);
        if (!agrees) continue;
        // Agreeing so far but differing here keeps this entry as a rival of the best match. A
        // longer match found later resets the count.
        if (keyword[best] != upperAscii(text[best])) {
            ++candidates;
            continue;
        }
        size_t position = best;
        while (keyword[position] && keyword[position] == upperAscii(text[position])) ++position;
        best = position;
        selected = entry.value;
        candidates = 1;
    }
    if (!endsKeyword(text[best]) || candidates == 0) return false;
    if (candidates > 1) {
        showBanner();
        fatalError(E_AMBIGUOUS_SUB_OPTION, text);
    }
    *value = selected;
    return true;
}

// Unlike a command-line word, a list-file word is never tested as a target directory.
void takeWord(const char* word) {
    ArchiveContext& context = *archiveContext();
    if (context.searchName[0] == '\0')
        context.setModuleAsArchive(word);
    else
        context.nameList.addInclude(word);
}

namespace {

// The tests run in order: option lead, list-file lead, then the archive while none is named, then
// a target directory or an include pattern.
void takeArgument(ArchiveContext& context, const char* argument) {
    if (isOptionLead(argument[0])) {
        int error = applyOption(argument + 1);
        if (error != 0) {
            showBanner();
            fatalError(static_cast<unsigned>(error), argument + 1);
        }
    } else if (argument[0] == LIST_FILE_LEAD) {
        readListFile(argument + 1, false);
    } else if (context.searchName[0] == '\0') {
        context.setModuleAsArchive(argument);
    } else {
        char directory[MAX_PATH_SIZE];
        if (!context.takeTargetDirectory(argument, directory, sizeof directory)) context.nameList.addInclude(argument);
    }
}

}  // namespace

void parseCommandLine(int argc, char** argv, const char* storedOptions) {
    ArchiveContext& context = *archiveContext();
    char storedTarget[MAX_PATH_SIZE] = "";
    for (int i = 0; i < argc; ++i) {
        // Skipping argument zero here means the program's own path is never read as the end of the
        // options. For example, with argc 5 and "--" at 2, the program gets argv+3 and a count of
        // 2.
        if (i > 0 && std::strcmp(argv[i], END_OF_OPTIONS) == 0) {
            RunSettings& settings = optionParser().settings();
            settings.programArguments = argv + i + 1;
            settings.programArgumentCount = argc - i - 1;
            break;
        }
        takeArgument(context, argv[i]);
        if (i != 0 || !storedOptions || storedOptions[0] == '\0') continue;
        // The stored words come right after argument zero, so the user's own words follow and win. A target
        // directory among them is put aside: one named by the user replaces it rather than becoming a pattern.
        char text[CONFIG_DEFAULT_OPTIONS_LIMIT + 1];
        // splitStoredWords needs a writable copy, since storedOptions is const.
        copyText(text, sizeof text, storedOptions);
        char* words[MAX_STORED_WORDS];
        size_t count = splitStoredWords(text, words, MAX_STORED_WORDS);
        for (size_t w = 0; w < count; ++w) takeArgument(context, words[w]);
        copyText(storedTarget, sizeof storedTarget, context.targetDirectory);
        context.targetDirectory[0] = '\0';
    }
    // A stored target directory applies only when the user named none.
    if (context.targetDirectory[0] == '\0')
        copyText(context.targetDirectory, sizeof context.targetDirectory, storedTarget);
    showBanner();
    // The commands for which needsArchive is false run without an archive.
    if (context.searchName[0] == '\0' && needsArchive(runSettings().command))
        fatalErrorWithHelp(E_NO_ARCHIVE_GIVEN, "");
}
