// The closing steps of an extraction run in a forked child of the test process, so that they also run
// under the sanitizers, whose stub is too long to carry a block: the question answered from standard
// input, and the program started with a directory whose name a shell would split and substitute.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/after_extraction.h"
#include "config/sfx_config.h"
#include "console/console_child.h"
#include "console/messages.h"
#include "support/config_block_writer.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace cfgblock;

const std::string HOSTILE = "d 'q' $(touch pwned1); touch pwned2 `touch pwned3`";

// text as one word for the shell.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The configuration of a program file holding a block with these flags and program text.
std::unique_ptr<SfxConfig> configWith(const std::string& path, uint16_t flags, const std::string& program) {
    writeFile(path, programFile({{120, recordAt(120, block(flags, text(2, program)))}}));
    FileStream stream(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    auto config = std::make_unique<SfxConfig>();
    config->readConfiguration(&stream);
    return config;
}

TEST(FinishExtraction, AnswerYStartsTheProgramWithTheDirectoryAsOneWord) {
    struct Case {
        const char* name;
        std::string program;
        std::string ranTxt;  // @ stands for the absolute directory
    };
    const Case cases[] = {
        {"plain command", "%0run.sh %0", "@run.sh\n@\n"},
        {"shell request", "${,-s %0}%0run.sh", "@run.sh\n-s\n@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string directory = dir.file(HOSTILE) + "/";
        fs::create_directories(directory);
        writeFile(directory + "run.sh", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n");
        ::chmod((directory + "run.sh").c_str(), 0755);
        auto config = configWith(dir.file("program"), 0x0040, c.program);
        ASSERT_NE(config->programToRun(), nullptr);
        PtyOptions options;
        options.cwd = dir.path();
        options.stdinText = "xy";
        PtyResult r = runWithoutTerminal(
            [&] {
                startConsole();
                finishExtraction(*config, (HOSTILE + "/").c_str());
                flushPending();
            },
            {}, options);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // The question shows what is started: the directory in place of %0, quoted for the shell where a
        // shell is given the text.
        std::string shown = c.program;
        const std::string inPlace = c.program.starts_with("${") ? directory : shellQuoted(directory);
        for (std::size_t at = shown.find("%0"); at != std::string::npos; at = shown.find("%0", at + inPlace.size()))
            shown.replace(at, 2, inPlace);
        EXPECT_EQ(r.out, "Do you want to run the following program: " + shown + "? (Y/N)y\r\n");
        std::string expected = c.ranTxt;
        for (std::size_t at = expected.find('@'); at != std::string::npos;
             at = expected.find('@', at + directory.size()))
            expected.replace(at, 1, directory);
        EXPECT_EQ(fileExists(directory + "ran.txt") ? readFile(directory + "ran.txt") : "(none)", expected);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
    }
}

TEST(FinishExtraction, TheClosingLineFollowsTheFlags) {
    TempDir dir;
    for (const auto& [flags, closing] :
         std::vector<std::pair<uint16_t, bool>>{{0x0000, true}, {0x0020, true}, {0x0040, false}}) {
        SCOPED_TRACE(flags);
        auto config = configWith(dir.file("program"), flags, "true");
        PtyOptions options;
        options.cwd = dir.path();
        PtyResult r = runWithoutTerminal(
            [&] {
                startConsole();
                finishExtraction(*config, ".");
                flushPending();
            },
            {}, options);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, closing ? "\r\n" : "Do you want to run the following program: true? (Y/N)n\r\n");
    }
}

TEST(FinishExtraction, TheQuestionShowsTheProgramTextVisibly) {
    // A text that would erase the question and show a harmless one in its place, while Y runs the command.
    const std::string program =
        "touch X # \r\x1b[2K\x1b[1A\x1b[2K\x07\xc2\x9b"
        "2J";
    const std::string shown = "touch X # \\x0D\\x1B[2K\\x1B[1A\\x1B[2K\\x07\\xC2\\x9B2J";
    TempDir dir;
    auto config = configWith(dir.file("program"), 0x0040, program);
    ASSERT_NE(config->programToRun(), nullptr);
    PtyOptions options;
    options.cwd = dir.path();
    options.stdinText = "n";
    PtyResult r = runWithoutTerminal(
        [&] {
            startConsole();
            finishExtraction(*config, ".");
            flushPending();
        },
        {}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Do you want to run the following program: " + shown + "? (Y/N)n\r\n") << visible(r.out);
    EXPECT_FALSE(fileExists(dir.file("X")));
}

TEST(FinishExtraction, PercentZeroIsTheAbsoluteDirectoryHoweverLong) {
    // The run stands in a directory whose absolute path is longer than a 260-byte path field.
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() <= 300) deep += "/" + std::string(60, 'x');
    fs::create_directories(deep);
    auto config = configWith(dir.file("program"), 0x0040, "printf '%s\\n' %0 > %0arg.txt");
    PtyOptions options;
    options.cwd = deep;
    options.stdinText = "y";
    PtyResult r = runWithoutTerminal(
        [&] {
            startConsole();
            finishExtraction(*config, ".");
            flushPending();
        },
        {}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(fileExists(deep + "/arg.txt") ? readFile(deep + "/arg.txt") : "(none)", deep + "/\n");
    EXPECT_EQ(r.out, "Do you want to run the following program: printf '%s\\n' '" + deep + "/' > '" + deep +
                         "/'arg.txt? (Y/N)y\r\n");
}

// The ways a run may end after its extraction, with the words "a b" and ";x" after "--": what is said, on
// which stream, and the status. The program reports its directory and arguments into ran.txt.
TEST(FinishExtraction, FaultsKeyboardsUnattendedRunsAndStatuses) {
    const std::string ended = "TAVRO: The program after extraction ended ";
    struct Case {
        const char* name;
        uint16_t flags;
        std::string program;
        bool faults;
        // Keys; nullptr: standard input at its end at once. Keys that nobody reads are never given: the
        // writer would meet a closed pipe.
        const char* stdinText;
        int status;
        std::string out;  // @ for the directory ending in '/'
        std::string err;
        bool ran;
    };
    const std::string question = "Do you want to run the following program: '@'report.sh 'a b' ';x'? (Y/N)";
    const Case cases[] = {
        {"faults, asked", 0x0040, "%0report.sh", true, nullptr, 0, "",
         "TAVRO: The program after extraction is not run: the extraction had faults.\r\n", false},
        {"faults, unattended", 0x8040, "%0report.sh", true, nullptr, 0, "",
         "TAVRO: The program after extraction is not run: the extraction had faults.\r\n", false},
        {"no keyboard", 0x0040, "%0report.sh", false, nullptr, 0, question + "n\r\n",
         "TAVRO: The program after extraction is not run: no keyboard could answer the question.\r\n", false},
        {"answered N", 0x0040, "%0report.sh", false, "n", 0, question + "n\r\n", "", false},
        {"answered Y", 0x0040, "%0report.sh", false, "y", 3, question + "y\r\n", ended + "with status 3.\r\n", true},
        {"unattended, no keyboard", 0x8040, "%0report.sh", false, nullptr, 3, "Running: '@'report.sh 'a b' ';x'\r\n",
         ended + "with status 3.\r\n", true},
        {"unattended request", 0x8040, "${}%0report.sh", false, nullptr, 3, "Running: ${}@report.sh 'a b' ';x'\r\n",
         ended + "with status 3.\r\n", true},
        // A relative name is found in the extraction directory, where the program runs.
        {"unattended request, relative", 0x8040, "${}report.sh", false, nullptr, 3,
         "Running: ${}report.sh 'a b' ';x'\r\n", ended + "with status 3.\r\n", true},
        {"signal", 0x8040, "kill -TERM $$; :", false, nullptr, 128 + 15, "Running: kill -TERM $$; : 'a b' ';x'\r\n",
         ended + "by signal 15 (status 143).\r\n", false},
        {"not started", 0x8040, "${}%0missing", false, nullptr, 127, "Running: ${}@missing 'a b' ';x'\r\n",
         "TAVRO: The program after extraction could not be started (No such file or directory): @missing\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string directory = dir.file("target") + "/";
        fs::create_directories(directory);
        writeFile(directory + "report.sh",
                  "#!/bin/sh\npwd > ran.txt\nprintf '%s\\n' \"$#\" \"$@\" >> ran.txt\nexit 3\n");
        ::chmod((directory + "report.sh").c_str(), 0755);
        auto config = configWith(dir.file("program"), c.flags, c.program);
        PtyOptions options;
        options.cwd = dir.path();
        if (c.stdinText) options.stdinText = c.stdinText;
        PtyResult r = runWithoutTerminal(
            [&] {
                startConsole();
                static const char* const words[] = {"a b", ";x"};
                writableRunSettings().programArguments = words;
                writableRunSettings().programArgumentCount = 2;
                faultCount = c.faults ? 1 : 0;
                finishExtraction(*config, "target");
                flushPending();
                platformExit(exitStatus);
            },
            {}, options);
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        auto expand = [&](std::string text) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + directory.size()))
                text.replace(at, 1, directory);
            return text;
        };
        EXPECT_EQ(r.out, expand(c.out));
        EXPECT_EQ(r.err, expand(c.err));
        const std::string ran = fileExists(directory + "ran.txt") ? readFile(directory + "ran.txt") : "(none)";
        EXPECT_EQ(ran, c.ran ? dir.file("target") + "\n2\na b\n;x\n" : "(none)");
    }
}

}  // namespace
