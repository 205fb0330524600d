// The process runner is the ground every end-to-end test stands on: check what they rely on.
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(RunProcess, SeparatesLargeOutputsWithoutDeadlock) {
    // More than a pipe buffer on each stream, interleaved, plus input larger than a pipe buffer.
    std::string input(300000, 'x');
    ProcessOptions opt;
    opt.stdinData = input;
    ProcessResult r = runProcess(
        {"sh", "-c", "wc -c; head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero | tr '\\0' o; exit 3"}, opt);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, std::string(200000, '\0'));
    EXPECT_EQ(r.out, "300000\n" + std::string(200000, 'o'));
}

TEST(RunProcess, AppliesDirectoryEnvironmentAndEmptyInput) {
    TempDir dir;
    ProcessOptions opt;
    opt.cwd = dir.path();
    opt.env = {{"TAVRO_PROBE", "a b"}, {"HOME", "/nowhere"}};
    ProcessResult r = runProcess({"sh", "-c", "pwd; echo \"$TAVRO_PROBE|$HOME\"; cat; echo end"}, opt);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, dir.path() + "\na b|/nowhere\nend\n");
}

TEST(RunProcess, ChildLeadsItsOwnSessionWithoutTerminal) {
    // Fields 1, 6 and 7 of /proc/PID/stat: process id, session id, controlling terminal.
    ProcessResult r = runProcess({"sh", "-c",
                                  "awk '{print ($1 == $6), $7}' /proc/$$/stat; "
                                  "(exec 3</dev/tty) 2>/dev/null && echo tty || echo none"});
    EXPECT_EQ(r.out, "1 0\nnone\n");
}

TEST(RunProcess, ReportsSignalsAndStartFailures) {
    ProcessResult killed = runProcess({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.exitStatus, -1);
    EXPECT_EQ(killed.signal, 15);

    ProcessResult missing = runProcess({"/nonexistent/program"});
    EXPECT_EQ(missing.exitStatus, -1);
    EXPECT_NE(missing.err.find("cannot start"), std::string::npos);
}

TEST(RunProcess, StopsAChildAtTheTimeLimitAndKeepsAtMost64MiBOfOutput) {
    // The limit: a child still running then is killed, also one that closed its outputs first; a child that
    // ends in time is waited for as usual.
    struct Case {
        const char* script;
        bool timedOut;
        int exitStatus, signal;
        std::string out;
    } cases[] = {
        {"echo begun; exec sleep 600", true, -1, 9, "begun\n"},
        {"exec >&- 2>&-; exec sleep 600", true, -1, 9, ""},
        {"echo quick; exit 4", false, 4, 0, "quick\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ProcessResult r = runProcess({"sh", "-c", c.script}, {.timeoutSeconds = 1});
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.out, c.out);
    }
    ProcessResult flood = runProcess({"sh", "-c", "head -c 70000000 /dev/zero; echo done >&2"});
    EXPECT_EQ(flood.exitStatus, 0);
    EXPECT_EQ(flood.out.size(), 64u << 20);
    EXPECT_EQ(flood.err, "done\n");
}

TEST(TempDir, HelpersRoundTripAndCleanUpEvenUnwritableDirectories) {
    std::string kept;
    {
        TempDir dir;
        kept = dir.path();
        std::string bytes("a\0b\xff", 4);
        writeFile(dir.file("f"), bytes);
        EXPECT_EQ(readFile(dir.file("f")), bytes);
        EXPECT_TRUE(fileExists(dir.file("f")));
        EXPECT_FALSE(fileExists(dir.file("g")));
        EXPECT_THROW(readFile(dir.file("g")), std::runtime_error);
        ASSERT_EQ(
            runProcess({"sh", "-c", "mkdir -p d/e && touch d/e/x && chmod 0 d/e && chmod 500 d"}, {.cwd = dir.path()})
                .exitStatus,
            0);
    }
    EXPECT_FALSE(fileExists(kept));
}
