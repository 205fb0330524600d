// Option words the builder stores in the configuration block: taken as if they stood first on the command
// line, so the user's own words follow and win. In-process for the walk, on the real program for the rest.
#include "driver/stored_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/option_parser.h"
#include "driver_test_support.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

namespace {

// splitStoredWords takes a mutable text with a terminator. The words are copied into strings
// before the buffer goes out of scope.
std::vector<std::string> split(std::string text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* words[MAX_STORED_WORDS];
    size_t count = splitStoredWords(buffer.data(), words, MAX_STORED_WORDS);
    return {words, words + count};
}

TEST(StoredWords, SplitAtBlanksAndTabsWithDoubleQuotesKeepingBlanks) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // A double quote only switches blanks into word characters and is itself dropped, so quotes
    // inside a word join its parts. An unclosed quote runs to the end of the text.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-dir myapp/", {"-dir", "myapp/"}},
        {"  -dir\t\t-o=never  ", {"-dir", "-o=never"}},
        {"-dir \"my app/\" x", {"-dir", "my app/", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.words) << c.text;
    // 260 bytes of one-letter words: every word has its place.
    std::string many;
    // 130 words in 260 bytes; all must be returned, so MAX_STORED_WORDS is at least 130.
    for (int i = 0; i < 130; ++i) many += "a ";
    EXPECT_EQ(split(many).size(), 130u);
}

class StoredWalk : public CommandLineTest {
protected:
    // "program" fills argument zero, and the stored text is handed to parseCommandLine alongside
    // the user's words.
    void walk(const char* stored, std::vector<std::string> args) {
        args.insert(args.begin(), "program");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), stored);
    }
};

TEST_F(StoredWalk, TheUsersWordsComeAfterAndWin) {
    struct Case {
        const char* name;
        const char* stored;
        std::vector<std::string> args;
        OverwriteMode overwrite;
        bool directories;
        std::string target;
        std::vector<std::string> includes;
    };
    const Case cases[] = {
        {"stored alone", "-dir -overwrite=never", {}, OverwriteMode::Never, true, "", {}},
        {"a later overwrite replaces the stored one",
         "-overwrite=never",
         {"-overwrite=all"},
         OverwriteMode::All,
         false,
         "",
         {}},
        {"stored target", "-dir myapp/", {}, OverwriteMode::Prompt, true, "myapp/", {}},
        {"the user's target replaces the stored one",
         "-dir myapp/",
         {"other/"},
         OverwriteMode::Prompt,
         true,
         "other/",
         {}},
        {"a second directory word of the user's is a pattern",
         "myapp/",
         {"one/", "two/"},
         OverwriteMode::Prompt,
         false,
         "one/",
         {"two/"}},
        // The include list holds the newest first until the driver turns it round.
        {"stored patterns come first", "a.txt", {"b.txt"}, OverwriteMode::Prompt, false, "", {"b.txt", "a.txt"}},
        {"nothing stored: as without the item", "", {"one/", "two/"}, OverwriteMode::Prompt, false, "one/", {"two/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs in one test, so the fixture is torn down and set up again to clear the
        // settings and lists the previous case left.
        TearDown();
        SetUp();
        walk(c.stored, c.args);
        EXPECT_EQ(runSettings().overwriteMode, c.overwrite);
        EXPECT_EQ(runSettings().recreateDirectories, c.directories);
        EXPECT_EQ(std::string(context().targetDirectory), c.target);
        EXPECT_EQ(includes(), c.includes);
    }
}

// ---- On the real program ----

using zipfx::Member;
using zipfx::Sfx;

// A small tree zipped by Info-ZIP zip, joined by the builder with the stored words.
class StoredSfx : public Sfx {
public:
    // Names ending in "/" are directory members. The builder gets the words through
    // "--default-options".
    explicit StoredSfx(const std::string& words)
        : Sfx({{"a/"}, {"a/b/"}, {"a/b/deep.txt", "deep\n"}, {"top.txt", "top\n"}}, {}, "",
              {"--default-options", words}) {}
};

TEST(StoredOptions, DirMyappExtractsTheTreeIntoMyappWithNoOption) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    StoredSfx sfx("-dir myapp/");
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // With -dir, the members' folders are recreated under the stored target.
    EXPECT_EQ(readFile(sfx.workDir() + "/myapp/a/b/deep.txt"), "deep\n");
    EXPECT_EQ(readFile(sfx.workDir() + "/myapp/top.txt"), "top\n");
    // A target directory of the user's replaces the stored one.
    r = sfx.run({"mine/"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx.workDir() + "/mine/a/b/deep.txt"), "deep\n");
}

TEST(StoredOptions, OverwriteAllOnTheCommandLineBeatsStoredNever) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    StoredSfx sfx("-overwrite=never");
    writeFile(sfx.workDir() + "/top.txt", "old\n");
    // The status of this run is not checked: only that stored "never" keeps the old file.
    ProcessResult r = sfx.run({});
    EXPECT_EQ(readFile(sfx.workDir() + "/top.txt"), "old\n");
    r = sfx.run({"-overwrite=all"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx.workDir() + "/top.txt"), "top\n");
}

TEST(StoredOptions, AStoredUnknownOptionIsReportedLikeOneOfTheUsers) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    StoredSfx sfx("-dir -bogus");
    // The stored word fails with the same status, detail and banner-only output as if the user had
    // typed it.
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 4);
    EXPECT_EQ(r.err, errorMessage(4, "bogus"));
    EXPECT_EQ(r.out, bannerText());
}

TEST(StoredOptions, AFileWithoutTheItemRunsAsBefore) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    Sfx sfx({{"a/"}, {"a/x.txt", "x\n"}}, {}, "", {"--error-log"});
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx.workDir() + "/x.txt"), "x\n");
}

}  // namespace
