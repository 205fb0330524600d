// Errors, archive-format errors and warnings on standard error, in the log and as exit status; the
// warning pause; Ctrl-C during output and while a key is awaited.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_child.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

// E255's report, compared in full on standard error by every break test; unlike the other fatal
// errors, which open with two CR LF pairs, it opens with three.
const std::string BREAK_MESSAGE = "\r\n\r\n\r\nTAVRO: (E255) User pressed control-c or control-break\r\n";
// The pause prompt as it reaches standard output. The pause test builds each expected output from
// copies of it, and its steps wait for its opening "Pause - ".
const std::string PAUSE_SHOWN = "\r\nPause - Press Space to continue, <C> to cancel pause or Esc to abort\r\n";

// The file's bytes, or nothing when there is no such file.
std::string readIfPresent(const std::string& path) {
    // When the file is absent the stream has nothing to give, so the result is the empty string;
    // that matches the empty log expected of the break and code-0 cases.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The hooks write straight to descriptor 1, so their markers reach the output at once and in the
// order the hooks run; a case expects "[cleanup]" or "[cleanup][help]", or nothing.
void markCleanup() { (void)!::write(1, "[cleanup]", 9); }
void markHelp() { (void)!::write(1, "[help]", 6); }

// Console, the hooks of the later layers and an open error log, as during an extraction.
void startReporting() {
    // The console comes first, before the hooks and the log that messages go through. The log name
    // is relative, so it lands in the working folder each case sets to a fresh temporary
    // directory. The query answers true, so every message the catalogue logs is written.
    startConsole();
    setErrorCleanup(markCleanup);
    setHelpScreen(markHelp);
    setLogEnabledQuery([] { return true; });
    openErrorLog("tverrlog.txt");
}

// One report and what it must leave: standard error, exit status, log contents and hook output.
// The report is a capture-free lambda, held as a plain function pointer.
struct ReportCase {
    const char* name;
    void (*report)();
    std::string err;
    int exitStatus;
    std::string log;
    std::string out;  // what the hooks wrote
};

TEST(MessageCatalogue, ReportsByteForByte) {
    // Z errors exit with their code plus 149, modulo 256: 150 gives 299 - 256 = 43, 152 gives 45
    // and 154 gives 47. E errors exit with their own code, and warnings leave status 1.
    const ReportCase cases[] = {
        {"error below 100 shows its text and the detail", [] { fatalError(12, "a.zip"); },
         "\r\n\r\nTAVRO: (E12) Can't find .ZIP file: a.zip\r\n", 12, "Can't find .ZIP file:  a.zip\n", "[cleanup]"},
        {"error 100 or more shows the text only; the detail is logged", [] { fatalError(100, "detail"); },
         "\r\n\r\nTAVRO: (E100) Insufficient memory - To create input work buffer\r\n", 100,
         "Insufficient memory - To create input work buffer detail\n", "[cleanup]"},
        {"error with an empty text and no detail", [] { fatalError(101, ""); }, "\r\n\r\nTAVRO: (E101) \r\n", 101,
         " \n", "[cleanup]"},
        {"E23 has no text: the detail follows the prefix", [] { fatalError(23, "-averyveryverylongoption"); },
         "\r\n\r\nTAVRO: (E23) -averyveryverylongoption\r\n", 23, " -averyveryverylongoption\n", "[cleanup]"},
        {"a detail beginning with a byte of 0x80 or above is unprintable; the log has its visible form",
         [] { fatalError(4, "\xE9t\xE9"); }, "\r\n\r\nTAVRO: (E4) Unknown or illegal option - Unprintable option\r\n",
         4, "Unknown or illegal option -  \\xE9t\\xE9\n", "[cleanup]"},
        {"but a target directory named in another script is shown as it is",
         [] { fatalError(17, "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/ (Permission denied)"); },
         "\r\n\r\nTAVRO: (E17) Cannot write to the target directory: \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/ (Permission "
         "denied)\r\n",
         17, "Cannot write to the target directory:  \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/ (Permission denied)\n",
         "[cleanup]"},
        {"a detail that would drive the terminal is shown visibly, on standard error and in the log",
         [] { fatalError(13, "a\x1b[2J\r\xc2\x9b.zip"); },
         "\r\n\r\nTAVRO: (E13) Can't open .ZIP file: a\\x1B[2J\\x0D\\xC2\\x9B.zip\r\n", 13,
         "Can't open .ZIP file:  a\\x1B[2J\\x0D\\xC2\\x9B.zip\n", "[cleanup]"},
        {"so is a Z error's detail", [] { formatError(150, "x\x07.zip"); },
         "\r\n\r\nTAVRO: (Z150) Error Reading .ZIP file  x\\x07.zip\n", 43, "Error Reading .ZIP file : x\\x07.zip\n",
         ""},
        {"and a warning's",
         [] {
             // A warning does not end the run. Ending it here with exitStatus shows the status the
             // warning recorded, 1.
             warning(2, "../a\rb\x1b[1A", true);
             platformExit(exitStatus);
         },
         "TAVRO: (W2) Warning! illegal path or drive specified: ../a\\x0Db\\x1B[1A\r\n", 1,
         "illegal path or drive specified:  ../a\\x0Db\\x1B[1A\n", ""},
        {"with help the help screen follows the clean-up", [] { fatalErrorWithHelp(6, ""); },
         "\r\n\r\nTAVRO: (E6) No .ZIP file specified\r\n", 6, "No .ZIP file specified \n", "[cleanup][help]"},
        {"a break is not logged", [] { fatalError(255, ""); }, BREAK_MESSAGE, 255, "", "[cleanup]"},
        {"code 0 ends quietly with status 0", [] { fatalError(0, "ignored"); }, "", 0, "", ""},
        {"Z error without detail ends in two blanks and LF; status 152 + 149 mod 256", [] { formatError(152); },
         "\r\n\r\nTAVRO: (Z152) No CE signature found  \n", 45, "No CE signature found \n", ""},
        {"Z error with a detail", [] { formatError(150, "x.zip"); },
         "\r\n\r\nTAVRO: (Z150) Error Reading .ZIP file  x.zip\n", 43, "Error Reading .ZIP file : x.zip\n", ""},
        {"the last Z error", [] { formatError(154, ""); },
         "\r\n\r\nTAVRO: (Z154) Local header corrupt or not found  \n", 47, "Local header corrupt or not found \n", ""},
        {"warning with its line end, run goes on with status 1",
         [] {
             warning(4, "a.txt", true);
             platformExit(exitStatus);
         },
         "TAVRO: (W4) Warning! file fails CRC check a.txt\r\n", 1, "file fails CRC check  a.txt\n", ""},
        {"warning without line end and without detail",
         [] {
             // Passing false drops the CR LF after the message, while the log line still ends in
             // LF.
             warning(10, "", false);
             platformExit(exitStatus);
         },
         "TAVRO: (W10) Warning! Deflated file has bad table", 1, "Deflated file has bad table \n", ""},
        {"the long warning 34",
         [] {
             warning(34, "", true);
             platformExit(exitStatus);
         },
         "TAVRO: (W34) Warning! Insufficient memory for end of line translation - end of line sequences will not "
         "be translated\r\n",
         1, "Insufficient memory for end of line translation - end of line sequences will not be translated \n", ""},
    };
    // Each case runs in its own terminal child and temporary folder, so no case sees another's
    // log.
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions opt;
        TempDir dir;
        opt.cwd = dir.path();
        PtyResult r = runInPty(
            [&c] {
                startReporting();
                c.report();
                // Reached only if the report returned without ending the run; status 99 matches no
                // expected status, so that case fails.
                platformExit(99);
            },
            {}, opt);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        // Standard error and the log are compared in visible form, so a failure prints their
        // control bytes readably.
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(visible(readIfPresent(dir.file("tverrlog.txt"))), visible(c.log));
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(MessageCatalogue, ErrorWritesThePendingOutputFirst) {
    PtyResult r = runInPty(
        [] {
            ::dup2(1, 2);
            startConsole();
            putText("abc");
            fatalError(9, "");
        },
        {});
    EXPECT_EQ(r.exitStatus, 9);
    EXPECT_EQ(visible(r.out), visible("abc\r\n\r\nTAVRO: (E9) No file(s) found\r\n"));
}

TEST(MessageCatalogue, WarningPauseAnsweredBySpaceCAndEsc) {
    const std::string w4 = "TAVRO: (W4) Warning! file fails CRC check a.txt\r\n";
    const std::string w7 = "TAVRO: (W7) Warning! file: b.txt\r\n";
    const std::string w5 = "TAVRO: (W5) Warning! Unexpected size in .ZIP file c.zip\r\n";
    const std::string pause = "Pause - ";
    struct Case {
        const char* name;
        std::vector<PtyStep> steps;
        std::string out, err;
        int exitStatus;
    };
    // Each step waits for its text and then sends its keys. In the first case the "x" is not an
    // answer, so the pause still waits until the Space after it. W7 shows no pause in any case, so
    // an Esc at the first pause leaves only W4 on standard error.
    const Case cases[] = {
        {"Space goes on and the next warning pauses again; W7 never pauses",
         {{pause, "x"}, {"", " "}, {pause, " "}},
         PAUSE_SHOWN + PAUSE_SHOWN,
         w4 + w7 + w5,
         1},
        {"C cancels later pauses", {{pause, "c"}}, PAUSE_SHOWN, w4 + w7 + w5, 1},
        {"capital C as well", {{pause, "C"}}, PAUSE_SHOWN, w4 + w7 + w5, 1},
        {"Esc ends the run with status 0", {{pause, "\x1b"}}, PAUSE_SHOWN, w4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [] {
                // With pauses on, W4 and W5 each can pause; what follows depends on the key given.
                startConsole({.pauseAfterWarnings = true});
                warning(4, "a.txt", true);
                warning(7, "b.txt", true);
                warning(5, "c.zip", true);
                platformExit(exitStatus);
            },
            c.steps);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.stepsDone, c.steps.size());
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(c.err));
    }
}

TEST(MessageCatalogue, SilentWarningPauseStillWaits) {
    PtyResult r = runInPty(
        [] {
            // Silent mode keeps the prompt off standard output but still waits for a key. The step
            // waits for "Warning!" and sends Esc. Status 0 rather than 3 shows that the wait
            // happened and that Esc ended the run.
            startConsole({.silent = true, .pauseAfterWarnings = true});
            warning(4, "a.txt", true);
            platformExit(3);
        },
        {{"Warning!", "\x1b"}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
}

TEST(MessageCatalogue, CtrlCWhileAKeyIsAwaitedEndsWith255) {
    struct Case {
        const char* name;
        PtyStep step;
    };
    // The break comes either as a typed control key or as a signal sent straight to the child.
    // Every case must end with status 255 and the break message, and only "Key? " on standard
    // output.
    const Case cases[] = {
        {"Ctrl-C typed", {"Key? ", "\x03"}},
        {"Ctrl-\\ typed", {"Key? ", "\x1c"}},
        {"SIGINT", {"Key? ", "", SIGINT}},
        {"SIGQUIT", {"Key? ", "", SIGQUIT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [] {
                startConsole();
                putText("Key? ");
                consoleUi()->readKey();
                platformExit(3);
            },
            {c.step});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(visible(r.err), visible(BREAK_MESSAGE));
        EXPECT_EQ(r.out, "Key? ");
    }
}

TEST(MessageCatalogue, CtrlCJustBeforeAKeyIsAskedEndsWith255) {
    // Nothing is waiting to be written, so only the key read can notice the break.
    PtyResult r = runInPty(
        [] {
            startConsole();
            ::raise(SIGINT);
            consoleUi()->readKey();
            platformExit(3);
        },
        {});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(visible(r.err), visible(BREAK_MESSAGE));
}

TEST(MessageCatalogue, CtrlCDuringOutputEndsAtTheNextWrite) {
    struct Case {
        const char* name;
        PtyStep step;
    };
    // The break goes out as soon as L20 has come, while the child is still writing.
    const Case cases[] = {
        {"SIGINT", {"L20\r\n", "", SIGINT, false}},
        {"SIGQUIT", {"L20\r\n", "", SIGQUIT, false}},
        {"Ctrl-C typed on the terminal", {"L20\r\n", "\x03", 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyResult r = runInPty(
            [] {
                startConsole();
                // Lines go out until the break ends the run, however fast the machine writes them; a child
                // that no break reaches gives up after a time only a hang takes, and its status 3 fails.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                // Each pass writes one line; only the break or the time limit ends the loop.
                for (int i = 1; std::chrono::steady_clock::now() < giveUp; ++i)
                    putLine(("L" + std::to_string(i)).c_str());
                platformExit(3);
            },
            {c.step});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(visible(r.err), visible(BREAK_MESSAGE));
        // Whole lines in order, none twice; the pending part of the last line is written before the message.
        std::string expected;
        // Builds L1, L2 and so on with CR LF until it is at least as long as the output. The
        // output must then be a prefix of it: "L1\r\nL2\r\nL" matches on all 10 bytes, so a
        // partial last line passes, while a line that is lost, repeated or out of order does not.
        for (int i = 1; expected.size() < r.out.size(); ++i) expected += "L" + std::to_string(i) + "\r\n";
        size_t differs = 0;
        while (differs < r.out.size() && r.out[differs] == expected[differs]) ++differs;
        // On failure it shows 40 bytes around the mismatch, starting 20 bytes before it, or at 0
        // when the mismatch is nearer the start.
        EXPECT_EQ(differs, r.out.size()) << "output goes wrong at: "
                                         << visible(r.out.substr(differs < 20 ? 0 : differs - 20, 40));
        // The break was sent only once L20 had arrived, so at least twenty lines must be in the
        // output.
        EXPECT_NE(r.out.find("L20\r\n"), std::string::npos);
    }
}

}  // namespace
