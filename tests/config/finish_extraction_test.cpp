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

}  // namespace
