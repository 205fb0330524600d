#pragma once
// The option table, the command-line walk and the list-file reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/run_settings.h"

class OptionParser {
public:
    OptionParser();
    virtual ~OptionParser();
    // The names of the attributes whose bit is clear in mask ("None" when none is); out holds 40 bytes.
    virtual char* describeAttributeMask(uint32_t mask, char* out);
    virtual void resetToDefaults();
    RunSettings& settings() { return writableRunSettings(); }
};

OptionParser& optionParser();
// The same operations on the process-wide parser, for callers that need not know its class.
char* describeAttributeMask(uint32_t mask, char* out);
void resetRunSettings();

// Only '-' leads an option: a word that begins with '/' is an absolute path.
constexpr char OPTION_LEAD = '-';
constexpr char LIST_FILE_LEAD = '@';
// Every word after it goes to the program run after the extraction, untouched.
constexpr char END_OF_OPTIONS[] = "--";
// An option's text (without its lead) is matched only up to this length; a longer one is E23.
constexpr size_t MAX_OPTION_TEXT = 270;
constexpr size_t DESCRIBE_MASK_SIZE = 40;

// Results of matchOption other than a table index.
constexpr int OPTION_NONE = -1;
constexpr int OPTION_AMBIGUOUS = -2;
constexpr int OPTION_TOO_LONG = -3;

using OptionHandler = int (*)(OptionParser& parser, const char* text, uint16_t code);

struct SubOptionEntry {
    const char* keyword;
    int32_t value;
};

bool isOptionLead(char c);
// The index of the option that text (an argument without its lead) names, or OPTION_NONE,
// OPTION_AMBIGUOUS or OPTION_TOO_LONG.
int matchOption(const char* text);
// Runs the handler of the option that text names; 0, or the number of the error to report.
int applyOption(const char* text);
// Matches text (starting after '=' or ',') in a sub-option table; false when nothing matches. An ambiguous
// text is reported here (E3, after the banner) and does not return.
bool matchSubOption(const char* text, std::span<const SubOptionEntry> table, int32_t* value);
// Walks every argument, argument zero first, with the stored option words (if any) right after argument
// zero, up to a "--", after which the words are kept aside as the program's arguments (RunSettings);
// reports every failure itself and then does not return.
void parseCommandLine(int argc, char** argv, const char* storedOptions = nullptr);
// What a list-file line or a word of the command line that is not an option does when it is not taken
// otherwise: the first makes the program's own file the archive, the others are include patterns.
void takeWord(const char* word);
