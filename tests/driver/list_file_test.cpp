// List files: one argument a line, up to the first empty line; nested list files; their errors.
#include "driver/list_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/option_parser.h"
#include "driver_test_support.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own temporary directory and an archive context whose archive is already
// named.
class ListFileTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        // As after argument zero: the archive is known, so list-file words are patterns.
        context().setModuleAsArchive("program");
    }
    // Returns the full path, so it can be passed on to readListFile or embedded in another list
    // file.
    std::string write(const std::string& name, const std::string& bytes) {
        writeFile(dir_.file(name), bytes);
        return dir_.file(name);
    }
    TempDir dir_;
};

}  // namespace

// The list keeps includes newest first, so each case clears them and reverses them back into file
// order before comparing. Leading blanks, including tab and CR, are skipped. Lines are cut to 250
// characters. A word starting with @ is kept as a pattern rather than read as a list file.
TEST_F(ListFileTest, LinesUpToTheFirstEmptyOne) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> patterns;
    };
    const std::string longLine(300, 'p');
    const Case cases[] = {
        {"third line empty", "one\ntwo\n\nthree\n", {"one", "two"}},
        {"no final line end", "one\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"first line empty", "\nnever\n", {}},
        {"leading blanks skipped, trailing kept", " \t a.txt  \n\r\tb\n", {"a.txt  ", "b"}},
        {"blanks only: an empty pattern", "   \nnext\n", {"", "next"}},
        {"CR LF lines", "one\r\ntwo\r\n\r\nthree\r\n", {"one", "two"}},
        {"a lone CR stays", "a\rb\n", {"a\rb"}},
        {"cut to 250 characters", longLine + "\nnext\n", {longLine.substr(0, 250), "next"}},
        {"a line naming a list file is a pattern", "@other.lst\n", {"@other.lst"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context().nameList.clearIncludes();
        readListFile(write("list.lst", c.bytes).c_str(), false);
        context().nameList.reverseIncludes();
        EXPECT_EQ(includes(), c.patterns);
    }
}

TEST_F(ListFileTest, LinesAcrossReadBlocks) {
    // Lines of 99 characters and LF, with one CR LF pair split by the end of the first 1024-byte block.
    std::string bytes;
    std::vector<std::string> expected;
    // Each line is 100 bytes, so the loop stops after ten lines at 1000 bytes. The split line then
    // has 23 characters, which puts its CR at offset 1023, the last byte of the first block, and
    // its LF at offset 1024.
    for (int i = 0; bytes.size() < 1023 - 100; ++i) {
        // The line number is padded with x up to 99 characters.
        std::string line = std::to_string(i) + std::string(99 - std::to_string(i).size(), 'x');
        bytes += line + "\n";
        expected.push_back(line);
    }
    std::string split(1023 - bytes.size(), 's');
    bytes += split + "\r\n";
    expected.push_back(split);
    ASSERT_EQ(bytes.size(), 1025u);
    for (int i = 0; i < 20; ++i) {
        std::string line = "tail" + std::to_string(i);
        bytes += line + "\r\n";
        expected.push_back(line);
    }
    readListFile(write("blocks.lst", bytes).c_str(), false);
    context().nameList.reverseIncludes();
    EXPECT_EQ(includes(), expected);
}

TEST_F(ListFileTest, OptionsExcludeModeAndNesting) {
    write("third.lst", "t1\n-mask=hidden\n");
    write("inner.lst", "x1\n  -include=@" + dir_.file("third.lst") + "\nx2\n");
    // The exclude or include mode belongs to each list file. Inner's words become excludes, but
    // third.lst, named through -include=@, adds t1 as an include, and x2 is an exclude again once
    // back in inner. Blanks before an option are skipped, and MASK=hidden clears bit 0x02.
    std::string outer = write("outer.lst", "a\n-exclude=@" + dir_.file("inner.lst") + "\n-tr=\"unix\"\nb\n");
    readListFile(outer.c_str(), false);
    context().nameList.reverseIncludes();
    EXPECT_EQ(includes(), (std::vector<std::string>{"a", "t1", "b"}));
    EXPECT_EQ(excludes(), (std::vector<std::string>{"x2", "x1"}));  // newest first
    EXPECT_EQ(runSettings().attributeMask, ~0x02u);
    EXPECT_EQ(runSettings().eolTranslation, EolTranslation::Unix);

    // Values from a line outlive it.
    readListFile(write("values.lst", "-password=secret\n-print=lp.out\n").c_str(), false);
    EXPECT_STREQ(runSettings().password.get(), "secret");
    EXPECT_STREQ(runSettings().printDevice.get(), "lp.out");
}

TEST_F(ListFileTest, TheFirstWordNamesTheArchiveWhenNothingDidBefore) {
    // A context with no archive yet, so the first word is taken as the archive name. The stored
    // search name is non-empty and differs from the word as written.
    ArchiveContext fresh;
    setArchiveContext(&fresh);
    readListFile(write("words.lst", "ignored\npattern\n").c_str(), false);
    EXPECT_NE(fresh.searchName[0], '\0');
    EXPECT_STRNE(fresh.searchName, "ignored");
    ASSERT_EQ(fresh.nameList.includeCount(), 1u);
    EXPECT_STREQ(fresh.nameList.includeAt(0), "pattern");
    // Points the global back at the fixture's context before fresh goes out of scope, so no
    // pointer to the destroyed local remains.
    setArchiveContext(&context());
}

// List-file errors come without the banner; an ambiguous sub-option always has it.
TEST(ListFileErrors, ReportedWithoutTheBanner) {
    // All runs use this directory as the working directory, so relative list-file names resolve in
    // it.
    TempDir dir;
    writeFile(dir.file("bad.lst"), "a.txt\n  -bogus=1\n");
    writeFile(dir.file("badvalue.lst"), "-o=x\n");
    writeFile(dir.file("ambiguous.lst"), "-sort=n\n");
    writeFile(dir.file("self.lst"), "a\n-include=@self.lst\n");
    writeFile(dir.file("ring1.lst"), "-exclude=@ring2.lst\n");
    writeFile(dir.file("ring2.lst"), "-include=@./ring1.lst\n");
    writeFile(dir.file("nested.lst"), "-include=@missing.lst\n");
    struct Case {
        std::vector<std::string> args;
        unsigned code;
        std::string detail;
        bool banner;
    };
    // A missing file, a nested missing file, a file naming itself and a ring of two files all end
    // with E18. Each names the file as it was written in the line that referred to it, such as
    // ./ring1.lst. Bad options inside a list file give E4 or E5, and only the ambiguous sub-option
    // error is preceded by the banner.
    const Case cases[] = {
        {{"@missing.lst"}, 18, "missing.lst", false}, {{"-include=@missing.lst"}, 18, "missing.lst", false},
        {{"@nested.lst"}, 18, "missing.lst", false},  {{"@bad.lst"}, 4, "bogus=1", false},
        {{"-exc=@badvalue.lst"}, 5, "o=x", false},    {{"@ambiguous.lst"}, 3, "n", true},
        {{"@self.lst"}, 18, "self.lst", false},       {{"@ring1.lst"}, 18, "./ring1.lst", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProcessResult r = runSfx(c.args, {.cwd = dir.path()});
        // The exit status equals the error code.
        EXPECT_EQ(r.exitStatus, static_cast<int>(c.code));
        EXPECT_EQ(r.out, c.banner ? bannerText() : "");
        EXPECT_EQ(r.err, errorMessage(c.code, c.detail));
    }
}
