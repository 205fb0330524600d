// The closing steps of an extraction run in a forked child of the test process, so that they also run
// under the sanitizers, whose stub is too long to carry a block: the question answered from standard
// input, and the program started with a directory whose name a shell would split and substitute.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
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
        EXPECT_EQ(r.out, "Do you want to run the following program: " + c.program + "? (Y/N)y\r\n");
        std::string expected = c.ranTxt;
        for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + directory.size()))
            expected.replace(at, 1, directory);
        EXPECT_EQ(fileExists(directory + "ran.txt") ? readFile(directory + "ran.txt") : "(none)", expected);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
    }
}

TEST(FinishExtraction, TheClosingLineFollowsTheFlags) {
    TempDir dir;
    for (const auto& [flags, closing] : std::vector<std::pair<uint16_t, bool>>{{0x0000, true}, {0x0020, true}, {0x0040, false}}) {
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

}  // namespace
