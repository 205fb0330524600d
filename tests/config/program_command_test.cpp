// The program text made into what is started: the replacement of %0, the shell quoting, the parts of a
// "${verb,parameters}file" request, and the extraction directory's absolute form.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

#include "config/after_extraction.h"
#include "config/program_command.h"
#include "platform/file_system.h"
#include "support/run_process.h"

namespace {

// Fixes the mark to "%0" and copies the owned buffer that replaceAll returns into a std::string,
// so each case compares plain text.
std::string replaced(const char* text, const char* replacement) { return replaceAll(text, replacement, "%0").get(); }

// The cases show one left-to-right pass whose output is never scanned again. "%0%0" with the
// replacement "%0" stays "%0%0" instead of growing or looping, and a text without the mark comes
// back unchanged.
TEST(ProgramCommand, ReplaceAllNeverSearchesAReplacementAgain) {
    EXPECT_EQ(replaced("%0setup.sh", "/opt/app/"), "/opt/app/setup.sh");
    EXPECT_EQ(replaced("%0a %0b %0", "/d/"), "/d/a /d/b /d/");
    EXPECT_EQ(replaced("no mark", "/d/"), "no mark");
    EXPECT_EQ(replaced("%0%0", "%0"), "%0%0");
    // The mark is found at index 1 of "%%00", so the leading "%" and the trailing "0" are kept
    // around the replacement, giving "%x0".
    EXPECT_EQ(replaced("%%00", "x"), "%x0");
    EXPECT_EQ(replaced("", "x"), "");
}

// Each directory holds bytes the shell would otherwise act on: a blank, a single quote, $( ),
// backticks, &, |, a pair of quotes, and the root alone. The quoted word goes to /bin/sh -c under
// printf '%s', and the output must equal the directory exactly.
TEST(ProgramCommand, ShellQuotingKeepsEveryByteOfTheDirectory) {
    const std::vector<std::string> directories = {"/opt/my app/", "/tmp/it's/", "/a/$(touch x); `y` & z|w/", "/q/''/",
                                                  "/"};
    for (const std::string& directory : directories) {
        SCOPED_TRACE(directory);
        std::string quoted = shellQuoted(directory.c_str()).get();
        // The shell itself reads the word back.
        ProcessResult r = runProcess({"/bin/sh", "-c", "printf '%s' " + quoted});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, directory);
    }
    // Shows the quoting form. The text is wrapped in single quotes, and each quote inside becomes
    // '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    EXPECT_EQ(std::string(shellQuoted("it's").get()), "'it'\\''s'");
}

// One expected split for each text. A null verb or parameters means the part is absent, and verb,
// parameters and file are checked only when isRequest is true.
struct RequestCase {
    const char* text;
    bool isRequest;
    const char* verb;  // null: none
    const char* parameters;
    const char* file;
};

// A request must begin with "${" exactly, so "$ {x}y" and "run.sh ${x}" are not requests. "${}"
// alone is not a request either, while "${}x" is. The split is at the first '}' and the first ','
// before it, so "${a,b,c}x}y" gives verb "a", parameters "b,c" and file "x}y". Empty parts read as
// none. Without a '}' the whole text is the file.
TEST(ProgramCommand, ShellRequestsAreSplitAtTheFirstBraceAndComma) {
    const RequestCase cases[] = {
        {"${open}%0README.txt", true, "open", nullptr, "%0README.txt"},
        {"${,-s}%0run.sh", true, nullptr, "-s", "%0run.sh"},
        {"${run,-a -b}x", true, "run", "-a -b", "x"},
        {"${,}x", true, nullptr, nullptr, "x"},
        {"${a,b,c}x}y", true, "a", "b,c", "x}y"},
        {"${no brace", true, nullptr, nullptr, "${no brace"},
        {"${}", false, nullptr, nullptr, nullptr},
        {"${}x", true, nullptr, nullptr, "x"},
        {"$ {x}y", false, nullptr, nullptr, nullptr},
        {"run.sh ${x}", false, nullptr, nullptr, nullptr},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isShellRequest(c.text), c.isRequest);
        if (!c.isRequest) continue;
        // splitShellRequest writes into its buffer, so each case works on its own copy. The
        // returned pointers point into that copy, which must outlive parts.
        std::string copy = c.text;
        ShellRequest parts = splitShellRequest(copy.data());
        EXPECT_EQ(parts.verb ? std::string(parts.verb) : "(none)", c.verb ? c.verb : "(none)");
        EXPECT_EQ(parts.parameters ? std::string(parts.parameters) : "(none)", c.parameters ? c.parameters : "(none)");
        EXPECT_EQ(std::string(parts.file), c.file);
    }
}

TEST(ProgramCommand, ParametersAreSplitAtBlanks) {
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"-s", {"-s"}},
                                                                       {"  -a \t-b  c ", {"-a", "-b", "c"}},
                                                                       {"", {}},
                                                                       {" ", {}},
                                                                       {"a b c d e", {"a", "b", "c", "d", "e"}}}) {
        SCOPED_TRACE(text);
        std::string copy = text;
        // Sized for the most words n bytes can hold, with one byte per word plus a blank between:
        // "a b c d e" is 9 bytes and 5 words, and 9/2+1 = 5.
        std::vector<const char*> words(copy.size() / 2 + 1);
        size_t count = splitWords(copy.data(), words.data());
        ASSERT_EQ(count, expected.size());
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(std::string(words[i]), expected[i]);
    }
}

TEST(ProgramCommand, TheExtractionDirectoryIsAbsoluteAndEndsInASlash) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // A trailing slash is added unless the working directory is the root, so the expected path
    // never begins with "//".
    const std::string here = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    // Longer than a 260-byte path field: the directory is handed on whole.
    const std::string deep = "/" + std::string(150, 'd') + "/" + std::string(150, 'e');
    for (const auto& [given, expected] :
         std::vector<std::pair<std::string, std::string>>{{".", here},
                                                          {"out/", here + "out/"},
                                                          {"out", here + "out/"},
                                                          {"/opt/app", "/opt/app/"},
                                                          {"/opt/a/../b/", "/opt/b/"},
                                                          {"/", "/"},
                                                          {deep, deep + "/"},
                                                          {deep + "/./x/..", deep + "/"}}) {
        SCOPED_TRACE(given);
        // The result is an owned heap buffer. A null means failure and is checked before the text
        // is read.
        std::unique_ptr<char[]> out = extractionDirectoryPath(given.c_str());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out.get()), expected);
    }
}

// The directory holds a blank and a quote. In a plain command each %0 becomes the shell-quoted
// directory. Inside a "${...}" request the raw directory is put in, in both the parameters and the
// file. Text without %0 is unchanged.
TEST(ProgramCommand, TheCommandShownIsTheOneStarted) {
    const std::string directory = "/tmp/it's here/";
    for (const auto& [program, expected] : std::vector<std::pair<std::string, std::string>>{
             {"%0setup.sh --to %0", "'/tmp/it'\\''s here/'setup.sh --to '/tmp/it'\\''s here/'"},
             {"echo no directory", "echo no directory"},
             {"${open,-s %0}%0README.txt", "${open,-s /tmp/it's here/}/tmp/it's here/README.txt"}}) {
        SCOPED_TRACE(program);
        std::unique_ptr<char[]> command = programCommand(program.c_str(), directory.c_str());
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(std::string(command.get()), expected);
    }
}

}  // namespace
