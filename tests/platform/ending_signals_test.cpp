// The signals that end a run, end to end: whichever of them comes while an entry is being written, the
// partial file is removed and the terminal is put back as it was found; a file-size limit is a failed
// write like a full disk.
//
// The run is made to wait in the middle of an entry, however fast the machine: a deflated entry whose
// stream turns bad after half a megabyte of good data gives W11 while its file is open and holds those
// bytes, and with -warning the run then waits for a key on the terminal, in key mode (no echo, no line
// editing). The signal comes during that wait.
#include <gtest/gtest.h>

#include <termios.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/deflate_writer.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

constexpr int GOOD_BLOCKS = 8;  // stored blocks of 65,535 bytes before the bad one

// a.txt, whole, then big.bin: GOOD_BLOCKS stored blocks of a deflate stream, then a block of the reserved
// type 3. The entries are laid out stored, then big.bin is marked deflated in both of its headers.
std::string makeBrokenEntrySfx(const TempDir& root) {
    BitWriter w;
    std::vector<uint8_t> block(65535);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (int i = 0; i < GOOD_BLOCKS; ++i) storedBlock(w, block.data(), static_cast<uint32_t>(block.size()), false);
    w.bits(1, 1);  // final
    w.bits(3, 2);  // the reserved block type
    std::vector<uint8_t> stream = w.finish();
    std::string sfx = root.file("broken.sfx");
    sfxFromEntries({dosEntry("a.txt", "whole\n"), dosEntry("big.bin", std::string(stream.begin(), stream.end()))}, sfx,
                   {"--no-integrity"});
    std::string bytes = readFile(sfx);
    zipfx::Layout layout = zipfx::parse(bytes);
    size_t big = layout.entry("big.bin");
    zipfx::putLe(bytes, layout.local[big] + zipfx::LOC_METHOD, 2, zipfx::METHOD_DEFLATE);
    zipfx::putLe(bytes, layout.central[big] + zipfx::CEN_METHOD, 2, zipfx::METHOD_DEFLATE);
    writeFile(sfx, bytes);
    fs::permissions(sfx, fs::perms::owner_all);
    return sfx;
}

const std::string W11_PAUSE = "Pause - Press Space";
const std::string BREAK_MESSAGE = "TAVRO: (E255) User pressed control-c or control-break\r\n";

TEST(EndingSignals, WhileAnEntryIsWrittenThePartialFileGoesAndTheTerminalIsPutBack) {
    TempDir root;
    const std::string sfx = makeBrokenEntrySfx(root);
    struct Case {
        int signal;
        int exitStatus;  // -1: ended by the signal itself, as the shell shows with 128 + its number
        bool breakMessage;
    };
    const Case cases[] = {
        {SIGTERM, -1, false},
        {SIGHUP, -1, false},
        {SIGINT, 255, true},
        {SIGQUIT, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string run = root.file("run" + std::to_string(c.signal));
        fs::create_directories(run);
        uintmax_t partialSize = 0;
        auto partialFileHasBytes = [&] {
            std::error_code error;
            partialSize = fs::file_size(run + "/big.bin", error);
            return !error && partialSize > 0;
        };
        PtyOptions options;
        options.cwd = run;
        PtyResult r = runInPty({sfx, "-warning"}, {{W11_PAUSE, "", c.signal, true, partialFileHasBytes}}, options);
        EXPECT_FALSE(r.timedOut);
        ASSERT_EQ(r.stepsDone, 1u) << visible(r.out) << visible(r.err);
        EXPECT_GT(partialSize, 0u);
        EXPECT_NE(r.err.find("(W11)"), std::string::npos) << visible(r.err);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << visible(r.err);
        EXPECT_EQ(r.signal, c.exitStatus == -1 ? c.signal : 0);
        EXPECT_EQ(r.err.find(BREAK_MESSAGE) != std::string::npos, c.breakMessage) << visible(r.err);
        EXPECT_EQ(listTree(run), (Tree{"a.txt"}));
        EXPECT_EQ(readFile(run + "/a.txt"), "whole\n");
        // Key mode had turned these off for the pause.
        EXPECT_TRUE(r.terminalLocalModes & ECHO) << std::hex << r.terminalLocalModes;
        EXPECT_TRUE(r.terminalLocalModes & ICANON) << std::hex << r.terminalLocalModes;
        EXPECT_TRUE(r.terminalLocalModes & ISIG) << std::hex << r.terminalLocalModes;
    }
}

// ulimit -f: the write past the limit fails, whether SIGXFSZ is ignored by whoever started the run or not.
TEST(EndingSignals, AFileSizeLimitEndsTheRunAsAFullDiskDoes) {
    TempDir root;
    fs::create_directories(root.file("tree"));
    writeFile(root.file("tree/a.txt"), "small\n");
    writeFile(root.file("tree/b.bin"), std::string(300 * 1024, 'b'));
    const std::string sfx = root.file("limit.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root.file("tree"), {"-0", "a.txt", "b.bin"}, sfx));
    // ulimit -f counts blocks of 1024 bytes.
    for (const char* start : {"ulimit -f 100; exec \"$0\"", "ulimit -f 100; trap '' XFSZ; exec \"$0\""}) {
        SCOPED_TRACE(start);
        const std::string run = root.file("run");
        fs::remove_all(run);
        fs::create_directories(run);
        ProcessOptions options;
        options.cwd = run;
        options.timeoutSeconds = 120;
        ProcessResult r = runProcess({"bash", "-c", start, sfx}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 11) << r.err;
        EXPECT_NE(r.err.find("TAVRO: (E11) Disk full, file: b.bin\r\n"), std::string::npos) << r.err;
        EXPECT_EQ(listTree(run), (Tree{"a.txt"}));
        EXPECT_EQ(readFile(run + "/a.txt"), "small\n");
    }
}

}  // namespace
