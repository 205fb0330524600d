// Standard output to a file or a pipe goes out in blocks; a log of both streams (`>log 2>&1`) must still read
// byte for byte as a run that writes line by line (TAVRO_UNBUFFERED) gives it: warnings, questions, fatal
// errors and ends by a signal each come after every line written before them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "support/pty_session.h"
#include "support/zip_sfx.h"

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

const std::string ALPHA = "alpha\n";
constexpr int ENTRIES = 3000;  // some 90 KB of status lines: more than one block

std::string memberName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    return name;
}

// 3000 stored entries; two of them damaged (CRC), and the last one's local header, which ends the run.
Sfx* makeDamagedArchive() {
    std::vector<Member> members;
    for (int i = 0; i < ENTRIES; ++i) members.push_back({memberName(i), "entry " + std::to_string(i) + "\n"});
    auto* sfx = new Sfx(members, {"-0"});
    std::string bytes = sfx->bytes();
    const Layout at = parse(bytes);
    for (const char* damaged : {"f1000.txt", "f2500.txt"}) bytes[at.dataOffset(bytes, at.entry(damaged))] ^= 0x20;
    bytes[at.local[at.entry(memberName(ENTRIES - 1))]] ^= 0x01;
    sfx->setBytes(bytes);
    return sfx;
}

struct Combined {
    std::string log;
    int status = -1;
};

// Runs the file in an empty folder with both streams into one file; in blocks unless lineByLine.
Combined runCombined(const Sfx& sfx, const std::vector<std::string>& args, bool lineByLine) {
    fs::remove_all(sfx.workDir());
    fs::create_directories(sfx.workDir());
    const std::string log = sfx.dir().file("combined.log");
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "if [ -n \"$LINE_BY_LINE\" ]; then export TAVRO_UNBUFFERED=1; else unset TAVRO_UNBUFFERED; fi; "
        "exec \"$0\" \"$@\" >\"$LOG\" 2>&1",
        sfx.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = sfx.workDir();
    options.env = {{"LOG", log}, {"LINE_BY_LINE", lineByLine ? "1" : ""}};
    ProcessResult r = runProcess(argv, options);
    return {readFile(log), r.exitStatus};
}

class OutputBlocks : public SharedSfx<OutputBlocks> {
public:
    static Sfx* make() { return makeDamagedArchive(); }
};

TEST_F(OutputBlocks, ALogOfBothStreamsReadsAsLineByLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"test: warnings mid-archive, a fatal error at the end", {"-test"}},
        {"test of all but the last: warnings, a normal end", {"-test", "f0*", "f1*"}},
        {"extract: warnings, a fatal error at the end", {}},
        {"test -silent: the messages alone", {"-test", "-silent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Combined lineByLine = runCombined(*sfx, c.args, true);
        const Combined inBlocks = runCombined(*sfx, c.args, false);
        EXPECT_EQ(inBlocks.status, lineByLine.status);
        ASSERT_EQ(inBlocks.log, lineByLine.log);
        // Not the same by being equally wrong: each warning follows its entry's status line.
        if (!c.args.empty() && c.args.back() == "-silent") continue;
        const size_t line = inBlocks.log.find(memberName(1000));
        ASSERT_NE(line, std::string::npos);
        EXPECT_LT(inBlocks.log.find("(W4)", line), inBlocks.log.find(memberName(1001), line));
        if (c.args.size() == 1 && c.args[0] == "-test") {
            EXPECT_GT(inBlocks.log.size(), OUTPUT_BLOCK_SIZE);
        }
    }
}

// The program writes an entry to a FIFO that nobody reads, so it cannot end by itself; the signal comes once
// the entry's data has begun: whatever it had shown goes out before it ends, as line by line.
TEST(OutputBlocksEnd, ARunEndedBySignalKeepsEveryLineBeforeIt) {
    Sfx sfx({{"a.txt", ALPHA}, {"big.bin", noise(400000, 7)}}, {"-0"});
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        PtyResult results[2];
        for (int lineByLine = 0; lineByLine < 2; ++lineByLine) {
            const std::string fifo = sfx.dir().file("printer");
            ::unlink(fifo.c_str());
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            // Bytes of big.bin in the pipe: its status line is shown, and the run cannot end before the
            // signal, as the pipe holds far less than the entry.
            auto writing = [reader] {
                int held = 0;
                return ::ioctl(reader, FIONREAD, &held) == 0 && held > static_cast<int>(ALPHA.size());
            };
            PtyOptions options;
            options.cwd = sfx.workDir();
            options.env = {lineByLine ? "TAVRO_UNBUFFERED=1" : "TAVRO_UNBUFFERED"};
            options.stdinPath = "/dev/null";
            PtyStep step;
            step.signal = signal;
            step.awaitRead = false;
            step.until = writing;
            results[lineByLine] = runWithoutTerminal({sfx.path(), "-print=" + fifo}, {step}, options);
            ::close(reader);
            ASSERT_FALSE(results[lineByLine].timedOut);
            EXPECT_EQ(results[lineByLine].stepsDone, 1u);
        }
        const PtyResult& inBlocks = results[0];
        const PtyResult& lineByLine = results[1];
        EXPECT_EQ(inBlocks.out, lineByLine.out);
        EXPECT_EQ(inBlocks.err, lineByLine.err);
        EXPECT_EQ(inBlocks.exitStatus, lineByLine.exitStatus);
        EXPECT_EQ(inBlocks.signal, lineByLine.signal);
        // The status line of the entry in hand was shown before the wait.
        EXPECT_NE(inBlocks.out.find("big.bin"), std::string::npos) << visible(inBlocks.out);
        if (signal == SIGTERM) {
            EXPECT_EQ(inBlocks.signal, SIGTERM);
        } else {
            EXPECT_EQ(inBlocks.exitStatus, 255);
        }
    }
}

// Asked on the terminal, with its output in a log: every line gathered before the question is in the log
// by the time the question is, and before it.
TEST(OutputBlocksEnd, LinesGatheredBeforeAQuestionAreOutBeforeIt) {
    std::vector<Member> members;
    for (int i = 0; i < 40; ++i) members.push_back({memberName(i), "x\n"});
    members.push_back({"last.txt", "new\n"});
    Sfx sfx(members, {"-0"});
    writeFile(sfx.workDir() + "/last.txt", "old\n");
    const std::string log = sfx.dir().file("asked.log");
    PtyOptions options;
    options.cwd = sfx.workDir();
    options.env = {"TAVRO_UNBUFFERED", "LOG=" + log};
    PtyStep answer;
    answer.send = "n";
    answer.until = [&log] {
        std::error_code error;
        return fs::exists(log, error) && readFile(log).find("Overwrite (") != std::string::npos;
    };
    PtyResult r = runInPty({"/bin/sh", "-c", "exec \"$0\" >\"$LOG\" 2>&1", sfx.path()}, {answer}, options);
    ASSERT_FALSE(r.timedOut) << visible(readFile(log));
    EXPECT_EQ(r.exitStatus, 1);  // the question is a warning
    const std::string written = readFile(log);
    const size_t question = written.find("last.txt already exists");
    ASSERT_NE(question, std::string::npos) << visible(written);
    for (int i = 0; i < 40; ++i) EXPECT_LT(written.find(memberName(i)), question) << memberName(i);
    EXPECT_EQ(readFile(sfx.workDir() + "/last.txt"), "old\n");
}

}  // namespace
