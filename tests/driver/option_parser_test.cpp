// How an argument is recognised as an option, matched to a keyword, and reported when it is not.
#include "driver/option_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "driver/option_table.h"
#include "driver_test_support.h"
#include "support/temp_dir.h"

namespace {

// Every keyword with its shortest prefix that no other keyword shares.
struct KeywordPrefix {
    const char* keyword;
    const char* shortest;
};
// KEY came last and begins with a letter no other keyword does: every other shortest prefix stayed as it was.
constexpr KeywordPrefix KEYWORD_PREFIXES[] = {
    {"AFTER", "A"},     {"BEFORE", "B"},      {"CONSOLE", "C"},      {"DIRECTORIES", "D"}, {"EXCLUDE", "EXC"},
    {"EXTRACT", "EXT"}, {"FILETYPE", "F"},    {"HELP", "H"},         {"ID", "ID"},         {"INCLUDE", "IN"},
    {"KEY", "K"},       {"LICENSE", "LIC"},   {"LINKS", "LIN"},      {"LOCALE", "LOC"},    {"LOWERCASE", "LOW"},
    {"MASK", "MA"},     {"MORE", "MO"},       {"NAMETYPE", "NA"},    {"NOEXTENDED", "NO"}, {"OVERWRITE", "O"},
    {"PASSWORD", "PA"}, {"PERMISSION", "PE"}, {"-PERMISSION", "-P"}, {"PRINT", "PR"},      {"SILENT", "SI"},
    {"SORT", "SO"},     {"TEST", "TE"},       {"TIMES", "TI"},       {"TRANSLATE", "TR"},  {"-TRANSLATE", "-T"},
    {"VERSION", "VE"},  {"VOLUME", "VO"},     {"WARNING", "W"},
};

// Alternates the case of the letters, starting with lower case.
std::string mixedCase(std::string text) {
    // Only the letters A to Z flip the flag, so '-', digits and lower-case letters leave the
    // alternation where it was. For example, "EXCLUDE" becomes "eXcLuDe" and "-PERMISSION" becomes
    // "-pErMiSsIoN".
    bool lower = true;
    for (char& c : text) {
        if (c < 'A' || c > 'Z') continue;
        if (lower) c = static_cast<char>(c - 'A' + 'a');
        lower = !lower;
    }
    return text;
}

// Turns a match result into text for EXPECT_EQ. A negative result prints as "result N" and is
// never used as an index into OPTION_TABLE, so a failed match shows its code.
std::string keywordOf(int index) {
    if (index < 0) return "result " + std::to_string(index);
    return OPTION_TABLE[static_cast<size_t>(index)].keyword;
}

}  // namespace

// For each keyword, every length from its shortest prefix up to the whole word is tried in five
// spellings: bare, mixed case, mixed case with "=Value,x", with ",item", and with a bare "=". All
// of them must select that keyword, so matching ignores letter case and stops at '=' or ','. For
// EXCLUDE (shortest "EXC") that makes 5 lengths times 5 spellings.
TEST(OptionMatching, EveryUnambiguousPrefixInAnyCaseSelectsItsKeyword) {
    // The prefix table must have exactly as many rows as OPTION_TABLE, so a keyword added to the
    // option table fails here until its row is added.
    ASSERT_EQ(std::size(KEYWORD_PREFIXES), OPTION_TABLE.size());
    for (const KeywordPrefix& row : KEYWORD_PREFIXES) {
        std::string keyword = row.keyword;
        size_t shortest = std::strlen(row.shortest);
        // Guards the table itself: a shortest prefix that is not the keyword's start would make
        // the loop test texts of another keyword.
        ASSERT_EQ(keyword.compare(0, shortest, row.shortest), 0) << keyword;
        // The bound is inclusive, so the complete keyword is tried as well.
        for (size_t length = shortest; length <= keyword.size(); ++length) {
            std::string prefix = keyword.substr(0, length);
            for (const std::string& text :
                 {prefix, mixedCase(prefix), mixedCase(prefix) + "=Value,x", prefix + ",item", prefix + "="}) {
                EXPECT_EQ(keywordOf(matchOption(text.c_str())), keyword) << text;
            }
        }
        // One letter less is shared with another keyword.
        if (shortest > 1) {
            // For example, EXCLUDE's "EXC" shortened to "EX" also starts EXTRACT, so it must be
            // ambiguous both alone and with a value.
            std::string shorter = keyword.substr(0, shortest - 1);
            EXPECT_EQ(matchOption(shorter.c_str()), OPTION_AMBIGUOUS) << shorter;
            EXPECT_EQ(matchOption((shorter + "=x").c_str()), OPTION_AMBIGUOUS) << shorter;
        }
    }
}

TEST(OptionMatching, AmbiguousUnknownAndTooLongTexts) {
    struct Case {
        std::string text;
        int expected;
    };
    // "-" starts both -PERMISSION and -TRANSLATE, and "L" starts four keywords, so both are
    // ambiguous. A text longer than every keyword it starts, such as "EXTRACTED", matches none. A
    // prefix only counts from the text's first character, which is why "+x", "=all" and "/help"
    // match nothing.
    const Case cases[] = {
        {"EX", OPTION_AMBIGUOUS},   {"ex=all", OPTION_AMBIGUOUS},  {"T", OPTION_AMBIGUOUS},
        {"v", OPTION_AMBIGUOUS},    {"-", OPTION_AMBIGUOUS},       {"L", OPTION_AMBIGUOUS},
        {"EXTRACTED", OPTION_NONE}, {"extractx=all", OPTION_NONE}, {"", OPTION_NONE},
        {"+x", OPTION_NONE},        {"-x", OPTION_NONE},           {"=all", OPTION_NONE},
        {"/help", OPTION_NONE},     {"@list", OPTION_NONE},        {"x", OPTION_NONE},
        {"\xC3\xA9", OPTION_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(matchOption(c.text.c_str()), c.expected) << c.text;

    // The whole text counts, values included: 270 characters are matched, 271 are too long.
    std::string limit = "include=" + std::string(270 - 8, 'a');
    ASSERT_EQ(limit.size(), 270u);
    EXPECT_EQ(keywordOf(matchOption(limit.c_str())), "INCLUDE");
    EXPECT_EQ(matchOption((limit + "a").c_str()), OPTION_TOO_LONG);
    // The length is checked even for text that begins no keyword: "zz" followed by 300 letters is
    // reported as too long, not as unknown.
    EXPECT_EQ(matchOption(("zz" + std::string(300, 'a')).c_str()), OPTION_TOO_LONG);
    // applyOption turns the failures into the statuses the program exits with: 23 for too long, 2
    // for ambiguous and 4 for unknown, as CommandLineErrors expects.
    EXPECT_EQ(applyOption((limit + "a").c_str()), 23);
    EXPECT_EQ(applyOption("EX"), 2);
    EXPECT_EQ(applyOption("bogus"), 4);
}

TEST(SubOptionMatching, PrefixesAgainstTheSortTable) {
    struct Case {
        const char* text;
        bool matches;
        int32_t value;
    };
    // A leading '+' gives the same value as none ("SIZE" and "+Size"), while a leading '-' gives
    // another. The value stops at ',' or '=', and a text longer than every entry it starts
    // ("NAMEX") fails.
    const Case cases[] = {
        {"SIZE", true, 5}, {"-size", true, 14},    {"+Size", true, 5},  {"NAT", true, 0},
        {"nOnE", true, 0}, {"-nat", true, 9},      {"CR", true, 7},     {"COM", true, 8},
        {"E", true, 3},    {"size,name", true, 5}, {"size=x", true, 5}, {"NAMEX", false, 0},
        {"X", false, 0},   {"", false, 0},         {"*", false, 0},     {"-X", false, 0},
    };
    for (const Case& c : cases) {
        // The -99 sentinel makes a match that never writes the value show up as a mismatch.
        int32_t value = -99;
        bool matched = matchSubOption(c.text, SORT_TABLE, &value);
        EXPECT_EQ(matched, c.matches) << c.text;
        if (c.matches) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int32_t value;
    // DIRECTORIES_TABLE matches nothing here; the program likewise rejects "-dir=anything" with
    // status 5.
    EXPECT_FALSE(matchSubOption("anything", DIRECTORIES_TABLE, &value));
}

TEST(SubOptionMatching, AttributeAndTimesLetters) {
    struct Case {
        const char* text;
        std::span<const SubOptionEntry> table;
        int32_t value;
    };
    // Each table is searched separately, so the same letter can give different values, as "n" does
    // in ATTRIBUTES_TABLE and OVERWRITE_TABLE.
    const Case cases[] = {
        {"H", ATTRIBUTES_TABLE, -3},   {"r", ATTRIBUTES_TABLE, -2},  {"S", ATTRIBUTES_TABLE, -5},
        {"n", ATTRIBUTES_TABLE, 39},   {"-a", ATTRIBUTES_TABLE, 32}, {"AR", ATTRIBUTES_TABLE, -33},
        {"al", ATTRIBUTES_TABLE, -40}, {"m", TIMES_TABLE, 2},        {"-c", TIMES_TABLE, -5},
        {"P", OVERWRITE_TABLE, 0},     {"n", OVERWRITE_TABLE, 1},    {"a", OVERWRITE_TABLE, 2},
        {"e", LOCALE_TABLE, 0},        {"MI", VERSION_TABLE, 1},     {"u", SCOPE_TABLE, 2},
    };
    for (const Case& c : cases) {
        int32_t value = -99;
        EXPECT_TRUE(matchSubOption(c.text, c.table, &value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Errors end the run: the stub shows them with the banner first, as the user sees them.
TEST(CommandLineErrors, ReportedAfterTheBannerWithTheirStatus) {
    struct Case {
        std::vector<std::string> args;
        unsigned code;
        std::string detail;
    };
    // The 8 characters of "include=" plus 263 letters make 271, one past the 270 that can be
    // matched.
    const std::string tooLong = "include=" + std::string(263, 'a');
    // The leading dash is never part of the detail ("---" shows "--", "-" shows nothing). Status 2
    // and 4 show the word, and 5 shows the whole option with its value. Status 3 shows the value
    // from its failing item to the end ("a,modify"). Unprintable bytes are replaced by a fixed
    // text. An error in a later word stops -help from showing its screen.
    const Case cases[] = {
        {{"-EX"}, 2, "EX"},
        {{"-t"}, 2, "t"},
        {{"-V=minor"}, 2, "V=minor"},
        {{"-EXTRACTED"}, 4, "EXTRACTED"},
        {{"-"}, 4, ""},
        {{"-+test"}, 4, "+test"},
        {{"---"}, 4, "--"},
        {{"-help", "-bogus"}, 4, "bogus"},
        {{"-\xC3\xA9"}, 4, "Unprintable option"},
        {{"-sort=na"}, 3, "na"},
        {{"-mask=hidden,A"}, 3, "A"},
        {{"-times=a,modify"}, 3, "a,modify"},
        {{"-o=x"}, 5, "o=x"},
        {{"-version=beta"}, 5, "version=beta"},
        {{"-dir=anything"}, 5, "dir=anything"},
        {{"-more=0"}, 5, "more=0"},
        {{"-more=abc"}, 5, "more=abc"},
        {{"-mask=hidden,"}, 5, "mask=hidden,"},
        {{"-times=access,x"}, 5, "times=access,x"},
        {{"-vol=CD"}, 5, "vol=CD"},
        {{"-vol=1"}, 5, "vol=1"},
        {{"-ext=everything"}, 5, "ext=everything"},
        {{"-locale=us"}, 5, "locale=us"},
        {{"-sort=namex"}, 5, "sort=namex"},
        {{"-" + tooLong}, 23, tooLong},
    };
    for (const Case& c : cases) {
        ProcessResult r = runSfx(c.args);
        // Cut to 30 characters, so the 271-character case does not flood the trace.
        SCOPED_TRACE(c.args.back().substr(0, 30));
        EXPECT_EQ(r.exitStatus, static_cast<int>(c.code));
        // Standard output holds the banner and nothing else; the error goes only to standard
        // error.
        EXPECT_EQ(r.out, bannerText());
        EXPECT_EQ(r.err, errorMessage(c.code, c.detail));
    }
}

TEST(CommandLineErrors, WordsThatBeginWithASlashAreNotOptions) {
    // An absolute directory is taken as the target, and /x is a pattern: neither is E4. The stub has no
    // archive appended, so the run ends when it reads its own file as one (not with an option error).
    for (const char* word : {"/tmp/", "/help"}) {
        // The status is only required not to be 4, because the run fails later when it reads the
        // stub as an archive.
        ProcessResult r = runSfx({word});
        EXPECT_NE(r.exitStatus, 4) << word;
        EXPECT_EQ(r.err.find("(E4)"), std::string::npos) << word;
        EXPECT_EQ(r.out.compare(0, bannerText().size(), bannerText()), 0) << word;
    }
}

// Words and options may be mixed. An existing directory becomes the target, with "/" added. A
// later word ending in "/" is taken as a pattern, and a backslash in a pattern is stored as "/".
TEST_F(CommandLineTest, WordsBecomeArchiveTargetDirectoryAndPatterns) {
    TempDir dir;
    std::string existing = dir.path() + "/out";
    ASSERT_EQ(::mkdir(existing.c_str(), 0777), 0);
    std::vector<std::string> words = {"program", "-silent", "*.txt", existing, "sub/", "docs\\a.c", "-sort"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The parser runs in-process on the fixture's state; argv points into words, which outlives
    // the call.
    parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Argument zero names nothing: the archive is always the program's own file.
    EXPECT_NE(std::string(context().searchName), "program");
    EXPECT_NE(context().searchName[0], '\0');
    EXPECT_EQ(std::string(context().targetDirectory), existing + "/");
    // The include list holds the newest pattern first, so it is turned round before comparing with
    // the order given.
    context().nameList.reverseIncludes();
    EXPECT_EQ(includes(), (std::vector<std::string>{"*.txt", "sub/", "docs/a.c"}));
    EXPECT_EQ(runSettings().sortGiven, 1);
}

// Every word after the first "--" is handed on unparsed, including a second "--", so "-bogus"
// raises no error and "@list" is not read.
TEST_F(CommandLineTest, WordsAfterDoubleDashAreKeptForTheProgram) {
    std::vector<std::string> words = {"program", "*.txt", "--", "-bogus", "a b", "--", "@list"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Neither an option (no E4), nor a pattern, nor a list file.
    context().nameList.reverseIncludes();
    EXPECT_EQ(includes(), (std::vector<std::string>{"*.txt"}));
    ASSERT_EQ(runSettings().programArgumentCount, 4);
    // The parser keeps a pointer into the caller's argv rather than a copy, so that array must
    // stay alive as long as the settings are used.
    EXPECT_EQ(runSettings().programArguments, argv.data() + 3);
}
