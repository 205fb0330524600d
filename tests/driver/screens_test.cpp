// The fixed screens (banner, help, version, licence) as a user sees them, and the scrambled texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/scrambled_text.h"
#include "console/stored_texts.h"
#include "driver_test_support.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"

namespace {

// Must equal the program's prompt byte for byte: runOnTerminal counts it to know when to answer,
// and pages splits the output on it.
const std::string MORE_PROMPT = "More - Space for next screen, Enter for next line, Esc to abort";
// The prompt, then its erasure.
const std::string MORE_PAUSE = MORE_PROMPT + "\r" + std::string(65, ' ') + "\r";

// The help screen as the user must see it, kept beside this file with LF line ends.
std::string helpScreen() {
    // The file is read with LF line ends and converted to the CR LF ends the program writes.
    return crlf(readFile((std::filesystem::path(__FILE__).parent_path() / "help_screen.txt").string()));
}

struct TerminalRun {
    std::string output;  // standard output and error, as they reached the terminal
    // Stays -1 when the fork fails or the child is killed at the deadline, since only a normal
    // exit sets it.
    int exitStatus = -1;
};

// Runs the stub on a pseudo-terminal of the given height, typing a space at every More prompt once the
// program waits for the key (the terminal is then out of canonical mode). The terminal passes the bytes
// through unchanged and echoes nothing.
TerminalRun runOnTerminal(const std::vector<std::string>& args, unsigned short rows) {
    // execv needs the program path first and a null pointer last. The pointers refer to argv's
    // strings, which live until the child has called execv.
    std::vector<std::string> argv{stubUnderTest()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    // In the child, clearing OPOST stops LF from being turned into CR LF, so output is compared
    // exactly as written. Clearing ECHO keeps the typed spaces out of the output.
    if (pid == 0) {
        struct termios mode;
        tcgetattr(0, &mode);
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        tcsetattr(0, TCSANOW, &mode);
        execv(pointers[0], pointers.data());
        // Reached only if execv failed.
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t answered = 0;
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        // A 20 ms timeout with nothing to read means the program is quiet, which is the only time
        // a pending prompt is answered.
        int ready = ::poll(&p, 1, 20);
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the program has ended and closed the terminal
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (ready == 0) {
            // Answers one space for each prompt seen but not yet answered. It waits until ICANON
            // is off, because a key sent in canonical mode would be held until a line end.
            size_t prompts = 0;
            // Restarting the search one byte after each hit counts every prompt once.
            for (size_t at = run.output.find(MORE_PROMPT); at != std::string::npos;
                 at = run.output.find(MORE_PROMPT, at + 1))
                ++prompts;
            struct termios mode;
            if (prompts > answered && tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON)) {
                if (::write(master, " ", 1) == 1) ++answered;
            }
        }
        // The 30-second limit keeps a program stuck at a prompt from hanging the test; the killed
        // child leaves exitStatus at -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

// Splits terminal output at the More pauses.
std::vector<std::string> pages(const std::string& output) {
    // N pauses give N + 1 pages, and the last one may be empty. Joining the pages gives the output
    // with every prompt and its erasure removed.
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t at = output.find(MORE_PAUSE); at != std::string::npos; at = output.find(MORE_PAUSE, start)) {
        result.push_back(output.substr(start, at - start));
        start = at + MORE_PAUSE.size();
    }
    result.push_back(output.substr(start));
    return result;
}

size_t lineEnds(const std::string& text) {
    size_t count = 0;
    // Moving past both bytes counts "\r\n\r\n" as two line ends.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
    return count;
}

// The scrambler at run time, for lengths no stored text has.
std::vector<uint8_t> scrambleAtRunTime(const std::vector<uint8_t>& plain, size_t length, uint8_t seed1, uint8_t seed2,
                                       uint8_t seed3) {
    // The block is length bytes long; callers pass length - 3 plain bytes, zero-padded.
    std::vector<uint8_t> stored(length);
    scrambleBlock(plain.data(), length, stored.data(), seed1, seed2, seed3);
    return stored;
}

// Mixes letters, digits, printf markers, control bytes and bytes above 0x7F, so both halves of the
// byte range pass through the scrambler.
constexpr char SAMPLE[] = "The quick brown fox jumps over the lazy dog, 0123456789 %d %s \x01\x7f\x80\xff.";

template <size_t L>
void expectSameAsRunTime() {
    // N is the sample's size with its terminator when it fits in L - 3 bytes, else 1 (an empty
    // text). The sample is 68 bytes: for L = 64, L - 3 = 61 is too small and N is 1; for L = 77,
    // 74 bytes fit.
    constexpr size_t N = sizeof SAMPLE <= L - 3 ? sizeof SAMPLE : 1;
    char text[N] = {};
    std::memcpy(text, SAMPLE, N - 1);
    // The cast makes scrambleText see a char array of exactly N, as it would see a string literal.
    const auto& literal = reinterpret_cast<const char(&)[N]>(text);
    auto stored = scrambleText<L>(literal, 0x5A, 0xC3, 0x17);
    // The terminator and the padding up to L - 3 are zeros in both versions.
    std::vector<uint8_t> plain(L - 3, 0);
    std::memcpy(plain.data(), text, N - 1);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), scrambleAtRunTime(plain, L, 0x5A, 0xC3, 0x17)) << L;
}

}  // namespace

TEST(ScrambledTexts, RunTimeScramblerIsTheCompileTimeOne) {
    // The sizes run from 4, the smallest block with one text byte, to 1536, with 146 being the
    // banner's length.
    expectSameAsRunTime<4>();
    expectSameAsRunTime<5>();
    expectSameAsRunTime<7>();
    expectSameAsRunTime<64>();
    expectSameAsRunTime<77>();
    expectSameAsRunTime<146>();
    expectSameAsRunTime<512>();
    expectSameAsRunTime<1536>();
}

TEST(ScrambledTexts, DescramblingGivesBackEveryLengthUpToTheBuffer) {
    // The fixed seed makes every failure repeat with the same bytes.
    std::mt19937 random(2024);
    for (size_t length = 4; length <= SCRAMBLE_BUFFER_SIZE; ++length) {
        std::vector<uint8_t> plain(length - 3);
        for (uint8_t& byte : plain) byte = static_cast<uint8_t>(random());
        auto seed = [&] { return static_cast<uint8_t>(random()); };
        std::vector<uint8_t> block = scrambleAtRunTime(plain, length, seed(), seed(), seed());
        descrambleText(block.data(), block.size());
        // Only the first length - 3 bytes are text; the rest of the block is not compared.
        ASSERT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<long>(length - 3)), plain) << length;
    }
}

TEST(ScrambledTexts, StoredScreenTextsHaveTheirLengthsAndEndWithin) {
    struct Case {
        const StoredText& text;
        size_t length;
    };
    const Case cases[] = {{TEXT_BANNER, 146}, {TEXT_LICENSE_1, 242}, {TEXT_LICENSE_2, 204}, {TEXT_LICENSE_3, 108}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.length, c.length);
        std::vector<uint8_t> block(c.text.bytes, c.text.bytes + c.text.length);
        descrambleText(block.data(), block.size());
        // Bounded by the text area, so EXPECT_LT requires a terminator inside it and EXPECT_GT
        // requires at least one character before that.
        size_t textLength = strnlen(reinterpret_cast<const char*>(block.data()), c.length - 3);
        EXPECT_LT(textLength, c.length - 3) << c.length;
        EXPECT_GT(textLength, 0u);
    }
    // rfind starting at position 0 tests whether the banner starts with this text.
    EXPECT_EQ(bannerText().rfind("TAVRO 2.52", 0), 0u) << bannerText();
    EXPECT_NE(bannerText().find("MIT"), std::string::npos);
}

TEST(Screens, HelpIsPagedOnATerminalEvenWithoutMore) {
    TerminalRun run = runOnTerminal({"-help"}, 24);
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::string> screens = pages(run.output);
    std::string joined;
    for (const std::string& screen : screens) joined += screen;
    EXPECT_EQ(joined, bannerText() + helpScreen());
    // 24 rows: 22 lines a page, then the prompt (the first page also holds the banner, printed before
    // paging began).
    ASSERT_GE(screens.size(), lineEnds(helpScreen()) / 22);
    // The first page holds the banner's lines as well as a full page.
    EXPECT_GE(lineEnds(screens[0]), 22u);
    // Every page between the first and the last has exactly rows - 2 lines.
    for (size_t i = 1; i + 1 < screens.size(); ++i) EXPECT_EQ(lineEnds(screens[i]), 22u) << i;
    EXPECT_LE(lineEnds(screens.back()), 22u);
}

TEST(Screens, HelpIsShownAfterSilentButTheBannerIsNot) {
    TerminalRun run = runOnTerminal({"-silent", "-help"}, 30);
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::string> screens = pages(run.output);
    std::string joined;
    for (const std::string& screen : screens) joined += screen;
    EXPECT_EQ(joined, helpScreen());
    // With 30 rows, a page is 28 lines, the same rows - 2 rule as with 24.
    ASSERT_GE(screens.size(), lineEnds(joined) / 28);
    for (size_t i = 1; i + 1 < screens.size(); ++i) EXPECT_EQ(lineEnds(screens[i]), 28u) << i;
}

TEST(Screens, HelpWithoutTerminalTakesItsKeysFromStandardInput) {
    // Without a terminator the pauses still happen, each reading one key from standard input; ten
    // spaces are more than the pauses need.
    ProcessResult paged = runSfx({"-help"}, {.stdinData = std::string(10, ' ')});
    EXPECT_EQ(paged.exitStatus, 0);
    std::string joined;
    for (const std::string& screen : pages(paged.out)) joined += screen;
    EXPECT_EQ(joined, bannerText() + helpScreen());

    // No key at all: the first pause cannot be answered.
    ProcessResult stuck = runSfx({"-help"});
    EXPECT_EQ(stuck.exitStatus, 24);
    EXPECT_EQ(stuck.err, "\r\n\r\nTAVRO: (E24) Device not ready: keyboard\r\n");
    // The first prompt found is the last thing written, so exactly one pause was reached and its
    // erasure never came.
    EXPECT_EQ(stuck.out.find(MORE_PROMPT), stuck.out.size() - MORE_PROMPT.size());
}

TEST(Screens, VersionLineAndTheValueReturned) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool shown;
    };
    // The exit status is the value the sub-option picks: 2 alone or with MAJOR, 52 with minor or
    // "mi", and 0 with step. -test does not hide the line; -silent hides both the banner and the
    // line but keeps the status.
    const Case cases[] = {
        {{"-version"}, 2, true},  {{"-ver=MAJOR"}, 2, true},        {{"-version=minor"}, 52, true},
        {{"-VER=step"}, 0, true}, {{"-test", "-ver=mi"}, 52, true}, {{"-silent", "-ver=minor"}, 52, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProcessResult r = runSfx(c.args);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, c.shown ? bannerText() + "Version 2.52\r\n" : "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Screens, LicenseShowsItsThreeTexts) {
    // "-LIC" is the shortest prefix of LICENSE. The three stored texts follow the banner, each
    // ending in a line end.
    ProcessResult r = runSfx({"-LIC"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, bannerText() + crlf(storedTextOf(TEXT_LICENSE_1) + "\n" + storedTextOf(TEXT_LICENSE_2) + "\n" +
                                         storedTextOf(TEXT_LICENSE_3) + "\n"));
    EXPECT_EQ(r.err, "");

    // -silent quiets the licence even when it comes after -license.
    ProcessResult silent = runSfx({"-license", "-silent"});
    EXPECT_EQ(silent.exitStatus, 0);
    EXPECT_EQ(silent.out, "");
}

// A run on a real archive: no arguments extract every file here; patterns and exclusions choose.
TEST(CommandLineRun, DefaultPatternAndPatternsOnARealArchive) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("src/sub"));
    writeFile(dir.file("src/a.txt"), "a\n");
    writeFile(dir.file("src/sub/b.txt"), "b\n");
    writeFile(dir.file("src/c.dat"), "c\n");
    // The archive comes from the system's zip, run in src, so the members have paths relative to
    // it.
    ASSERT_EQ(runProcess({"zip", "-qr", "../t.zip", "."}, {.cwd = dir.file("src")}).exitStatus, 0);
    ASSERT_EQ(runMksfx({dir.file("t.zip"), dir.file("t.sfx")}).exitStatus, 0);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> extracted;
        std::vector<std::string> absent;
    };
    // With no -dir, a member's folders are not recreated: sub/b.txt lands as b.txt. "SUB\\*" still
    // selects it, so patterns ignore case and take a backslash as '/'.
    const Case cases[] = {
        {{}, {"a.txt", "b.txt", "c.dat"}, {}},
        {{"*.dat"}, {"c.dat"}, {"a.txt", "b.txt"}},
        {{"-exclude=*.txt"}, {"c.dat"}, {"a.txt", "b.txt"}},
        {{"SUB\\*"}, {"b.txt"}, {"a.txt", "c.dat"}},
        {{"-inc=*.txt", "-exc=a.txt"}, {"b.txt"}, {"a.txt", "c.dat"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& arg : c.args) args += arg + " ";
        SCOPED_TRACE(args);
        // Each case extracts into its own empty directory, so files from an earlier case cannot
        // satisfy a later one.
        std::string out = dir.file("run" + std::to_string(round++));
        std::filesystem::create_directory(out);
        ProcessResult r = runProcess(
            [&] {
                std::vector<std::string> argv{dir.file("t.sfx")};
                argv.insert(argv.end(), c.args.begin(), c.args.end());
                return argv;
            }(),
            {.cwd = out});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.rfind(bannerText(), 0), 0u);
        for (const std::string& name : c.extracted) EXPECT_TRUE(fileExists(out + "/" + name)) << name;
        for (const std::string& name : c.absent) EXPECT_FALSE(fileExists(out + "/" + name)) << name;
    }

    // A pattern that selects no member ends the run with status 9.
    ProcessResult none = runProcess({dir.file("t.sfx"), "*.none"}, {.cwd = dir.path()});
    EXPECT_EQ(none.exitStatus, 9);
    EXPECT_EQ(none.err, errorMessage(9, ""));
}
