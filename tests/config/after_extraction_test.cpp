// The end of an extraction as the configuration block asks for it, on the real program: the error log, the
// closing empty line, the question to run a program (on a pseudo-terminal and without any keyboard), and
// what is started for each form of program text, with an extraction directory whose name is hostile.
#include "support/pty_session.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zipfx;

const std::string QUESTION = "Do you want to run the following program: ";

// Writes its own path and its arguments, one a line, into ran.txt beside itself.
const std::string RUN_SCRIPT = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n";

// run.sh (executable), a text file and README.txt zipped by Info-ZIP zip, made into test.sfx with the
// builder options; the program runs in out/.
class ConfiguredSfx : public Sfx {
public:
    explicit ConfiguredSfx(const std::vector<std::string>& builderOptions)
        : Sfx({{"run.sh", RUN_SCRIPT, "", 0755}, {"a.txt", "alpha\n"}, {"README.txt", "read me\n"}}, {}, "",
              builderOptions) {}
    std::string file(const std::string& rel) const { return dir().file(rel); }
};

std::string readIfThere(const std::string& path) { return fileExists(path) ? readFile(path) : "(none)"; }

const std::string NO_KEYBOARD_LINE = "The program after extraction is not run: no keyboard could answer the question.";
const std::string FAULTS_LINE = "The program after extraction is not run: the extraction had faults.";

// Gives an entry a wrong CRC, so that extracting it warns (W4).
void breakCrc(const ConfiguredSfx& sfx, const std::string& name) {
    std::string bytes = readFile(sfx.path());
    Layout layout = parse(bytes);
    std::size_t entry = layout.entry(name);
    putLe(bytes, layout.central[entry] + CEN_CRC, 4, 0x12345678);
    putLe(bytes, layout.local[entry] + LOC_CRC, 4, 0x12345678);
    writeFile(sfx.path(), bytes);
}

// ---- The error log ----

TEST(ErrorLog, ExtractionWritesItsMessagesAndTheCompletion) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--error-log"});
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readIfThere(sfx.workDir() + "/tverrlog.txt"), "\nExtraction completed.\n\n\n");

    // A warning on the way is logged before the completion, and the run keeps its status 1.
    breakCrc(sfx, "a.txt");
    r = sfx.run({"-overwrite=all"});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(readIfThere(sfx.workDir() + "/tverrlog.txt"), "file fails CRC check  \n\nExtraction completed.\n\n\n");

    // An error ends the run before the completion; the log holds it.
    r = sfx.run({"nothing-matches"});
    EXPECT_EQ(r.exitStatus, 9) << r.err;
    EXPECT_EQ(readIfThere(sfx.workDir() + "/tverrlog.txt"), "No file(s) found \n");
}

TEST(ErrorLog, OnlyAnExtractionWritesItAndOnlyWhenAsked) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx logged({"--error-log", "--run", "%0run.sh"});
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-test"}, {"-console"}, {"-print=printed.out"}}) {
        SCOPED_TRACE(args[0]);
        ProcessResult r = logged.run(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_FALSE(fileExists(logged.workDir() + "/tverrlog.txt"));
        EXPECT_EQ(r.out.find(QUESTION), std::string::npos) << visible(r.out);
    }
    ConfiguredSfx unlogged({"--text", "1=title"});
    ProcessResult r = unlogged.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(fileExists(unlogged.workDir() + "/tverrlog.txt"));
}

// ---- The closing empty line ----

TEST(ClosingLine, IsWrittenUnlessARunOrTextFlagIsSet) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool emptyLine;
    };
    const Case cases[] = {
        {"no flag", {"--text", "1=title"}, true},
        {"text 3 flag with its text", {"--flags", "0x100", "--text", "3=three"}, false},
        {"text 4 flag with its text", {"--flags", "0x400", "--text", "4=four"}, false},
        {"text flags without their texts", {"--flags", "0x500"}, true},
        {"run flag", {"--run", "%0run.sh"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfiguredSfx sfx(c.options);
        ProcessResult r = sfx.run({});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.ends_with("  \r\n\r\n"), c.emptyLine) << visible(r.out);
    }
}

// ---- The question ----

// The question about %0run.sh run in directory (ending in '/'): it shows the command the shell is given.
std::string runShQuestion(const std::string& directory) { return QUESTION + "'" + directory + "'run.sh? (Y/N)"; }

TEST(RunQuestion, OnlyYOrNAnswerAndYRunsTheProgram) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh"});
    const std::string question = runShQuestion(sfx.workDir() + "/");
    PtyOptions options;
    options.cwd = sfx.workDir();
    PtyResult r = runInPty({sfx.path()}, {{question, "\x1b"}, {"", "q"}, {"", "\r"}, {"", "Y"}}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_TRUE(r.out.ends_with("README.txt  \r\n" + question + "y\r\n")) << visible(r.out);
    EXPECT_EQ(readIfThere(sfx.workDir() + "/ran.txt"), sfx.workDir() + "/run.sh\n");
}

TEST(RunQuestion, NRunsNothing) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh"});
    PtyOptions options;
    options.cwd = sfx.workDir();
    for (const char* key : {"n", "N"}) {
        SCOPED_TRACE(key);
        PtyResult r = runInPty({sfx.path(), "-overwrite=all"}, {{QUESTION, key}}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
        EXPECT_TRUE(r.out.ends_with(runShQuestion(sfx.workDir() + "/") + "n\r\n")) << visible(r.out);
        EXPECT_FALSE(fileExists(sfx.workDir() + "/ran.txt"));
    }
}

TEST(RunQuestion, WithoutAKeyboardIsAnsweredNAndALineSaysWhy) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--error-log", "--run", "%0run.sh"});
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "TAVRO: " + NO_KEYBOARD_LINE + "\r\n");
    EXPECT_TRUE(r.out.ends_with(runShQuestion(sfx.workDir() + "/") + "n\r\n")) << visible(r.out);
    EXPECT_EQ(readIfThere(sfx.workDir() + "/tverrlog.txt"), "\nExtraction completed.\n" + NO_KEYBOARD_LINE + "\n");
    EXPECT_FALSE(fileExists(sfx.workDir() + "/ran.txt"));
}

TEST(RunQuestion, SilentDoesNotHideIt) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh"});
    const std::string question = runShQuestion(sfx.workDir() + "/");
    PtyOptions options;
    options.cwd = sfx.workDir();
    PtyResult r = runInPty({sfx.path(), "-silent"}, {{question, "y"}}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    // The file lines stay quiet; the question and its answer do not.
    EXPECT_EQ(r.out, question + "y\r\n");
    EXPECT_EQ(readIfThere(sfx.workDir() + "/ran.txt"), sfx.workDir() + "/run.sh\n");
}

TEST(RunQuestion, ShowsTheWordsAfterDoubleDashAndYPassesThem) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh"});
    const std::string question = QUESTION + "'" + sfx.workDir() + "/'run.sh 'a b' ';x'? (Y/N)";
    PtyOptions options;
    options.cwd = sfx.workDir();
    PtyResult r = runInPty({sfx.path(), "--", "a b", ";x"}, {{question, "y"}}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_TRUE(r.out.ends_with("README.txt  \r\n" + question + "y\r\n")) << visible(r.out);
    EXPECT_EQ(readIfThere(sfx.workDir() + "/ran.txt"), sfx.workDir() + "/run.sh\na b\n;x\n");
}

TEST(RunQuestion, TheProgramTextCannotRewriteTheQuestion) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    // CR and ESC sequences would erase the question's line and the one above and show a harmless question
    // in their place; BEL and a C1 CSI stand beside them. The shell takes all of it after '#' as a comment.
    const std::string fake = "\r\x1b[2K\x1b[1A\x1b[2K" + QUESTION +
                             "true? (Y/N)\x07\xc2\x9b"
                             "0m";
    ConfiguredSfx sfx({"--run", "touch X #" + fake});
    const std::string shown = "touch X #\\x0D\\x1B[2K\\x1B[1A\\x1B[2K" + QUESTION + "true? (Y/N)\\x07\\xC2\\x9B0m";
    PtyOptions options;
    options.cwd = sfx.workDir();
    PtyResult r = runInPty({sfx.path()}, {{"0m? (Y/N)", "y"}}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_TRUE(r.out.ends_with("README.txt  \r\n" + QUESTION + shown + "? (Y/N)y\r\n")) << visible(r.out);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.terminal.find('\x1b'), std::string::npos) << visible(r.terminal);
    // What was shown is what ran.
    EXPECT_TRUE(fileExists(sfx.workDir() + "/X"));
}

TEST(RunQuestion, CtrlCWhileTheProgramRunsReachesOnlyTheProgram) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    // What the program prints when it waits is not in the question that shows its text.
    ConfiguredSfx sfx({"--run", "printf 'wait%sing\\n' -; read answer; echo survived > %0after.txt"});
    PtyOptions options;
    options.cwd = sfx.workDir();
    PtyResult r = runInPty({sfx.path()}, {{QUESTION, "y"}, {"wait-ing", "\x03", 0, false}}, options);
    EXPECT_FALSE(r.timedOut);
    // The program ended by the signal, and the run says so and takes the status a shell gives it; it was
    // not itself broken off (E255).
    EXPECT_EQ(r.exitStatus, 128 + SIGINT) << visible(r.err);
    EXPECT_EQ(r.err, "TAVRO: The program after extraction ended by signal 2 (status 130).\r\n");
    EXPECT_FALSE(fileExists(sfx.workDir() + "/after.txt"));
}

// ---- What is started ----

// A directory name that a shell would split, unquote, substitute and end.
const std::string HOSTILE = "my dir 'q' $(touch pwned1) ; touch pwned2 `touch pwned3` &";

struct Started {
    const char* name;
    std::string program;
    std::string ranTxt;  // expected ran.txt, with @ for the absolute extraction directory ending in '/'
};

std::string expand(std::string text, const std::string& directory) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + directory.size()))
        text.replace(at, 1, directory);
    return text;
}

TEST(RunProgram, TheDirectoryIsOneWordAndRunsNothing) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    const Started cases[] = {
        {"plain command", "%0run.sh %0 two' 'words", "@run.sh\n@\ntwo words\n"},
        {"shell request with parameters", "${,-s --target=%0}%0run.sh", "@run.sh\n-s\n--target=@\n"},
        {"shell request with a verb and no parameters", "${open}%0run.sh", "@run.sh\n"},
    };
    for (const Started& c : cases) {
        SCOPED_TRACE(c.name);
        ConfiguredSfx sfx({"--run", c.program});
        fs::create_directories(sfx.workDir() + "/" + HOSTILE);
        ProcessResult r = sfx.run({HOSTILE + "/"}, {.stdinData = "y"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string directory = sfx.workDir() + "/" + HOSTILE + "/";
        EXPECT_EQ(readIfThere(directory + "ran.txt"), expand(c.ranTxt, directory));
        for (const auto& entry : fs::recursive_directory_iterator(sfx.file("")))
            EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
    }
}

TEST(RunProgram, OtherFilesGoToXdgOpen) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "${open,--ignored}%0README.txt"});
    // A stand-in for xdg-open first on PATH records what it was given.
    fs::create_directories(sfx.file("bin"));
    writeFile(sfx.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + sfx.file("opened.txt") + "'\n");
    ::chmod(sfx.file("bin/xdg-open").c_str(), 0755);
    const std::string path = sfx.file("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ProcessResult r = sfx.run({}, {.env = {{"PATH", path}}, .stdinData = "y"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readIfThere(sfx.file("opened.txt")), sfx.workDir() + "/README.txt\n");

    // Without an xdg-open nothing is started, and the run says so and ends as a shell ends for a command
    // it cannot find.
    fs::remove(sfx.file("bin/xdg-open"));
    fs::remove(sfx.file("opened.txt"));
    r = sfx.run({"-overwrite=all"}, {.env = {{"PATH", sfx.file("bin")}}, .stdinData = "y"});
    EXPECT_EQ(r.exitStatus, 127) << r.err;
    EXPECT_EQ(r.err, "TAVRO: The program after extraction could not be started (no xdg-open on PATH to open it): " +
                         sfx.workDir() + "/README.txt\r\n");
    EXPECT_FALSE(fileExists(sfx.file("opened.txt")));
}

TEST(RunProgram, BracesAloneAreAPlainCommand) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "${}"});
    ProcessResult r = sfx.run({}, {.stdinData = "y"});
    // The shell itself refuses the text: it was started with it, and its status is the run's.
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("ubstitution"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("TAVRO: The program after extraction ended with status 2.\r\n")) << r.err;
}

TEST(RunProgram, HowTheProgramEndsIsTheRunsStatus) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    const std::string ended = "TAVRO: The program after extraction ended ";
    const std::string notStarted = "TAVRO: The program after extraction could not be started ";
    struct Case {
        std::string program;
        int status;
        std::string err;  // @ for the absolute extraction directory ending in '/'
    };
    const Case cases[] = {
        {"true", 0, ""},
        {"exit 7", 7, ended + "with status 7.\r\n"},
        {"kill -9 $$", 128 + SIGKILL, ended + "by signal 9 (status 137).\r\n"},
        {"%0missing.sh", 127, "*" + ended + "with status 127: the shell found no such command.\r\n"},
        {"%0a.txt", 126, "*" + ended + "with status 126: the shell could not run the command.\r\n"},
        {"${,-s}%0missing.sh", 127, notStarted + "(No such file or directory): @missing.sh\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ConfiguredSfx sfx({"--error-log", "--run", c.program});
        // No xdg-open either: PATH names an empty directory.
        fs::create_directories(sfx.file("bin"));
        ProcessResult r = sfx.run({}, {.env = {{"PATH", sfx.file("bin")}}, .stdinData = "y"});
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_TRUE(r.out.ends_with("(Y/N)y\r\n")) << visible(r.out);
        // A leading * stands for what the shell says first.
        const std::string expected = expand(c.err.starts_with("*") ? c.err.substr(1) : c.err, sfx.workDir() + "/");
        if (c.err.starts_with("*"))
            EXPECT_TRUE(r.err.ends_with(expected)) << r.err;
        else
            EXPECT_EQ(r.err, expected);
        // The line is in the error log too, without the program's name for itself.
        const std::string logged = expected.empty() ? "" : expected.substr(7, expected.size() - 9) + "\n";
        EXPECT_EQ(readIfThere(sfx.workDir() + "/tverrlog.txt"), "\nExtraction completed.\n" + logged);
    }
}

TEST(RunProgram, PercentZeroIsTheAbsoluteDirectoryHoweverLong) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    // The run stands in a directory whose absolute path is longer than a 260-byte path field.
    ConfiguredSfx sfx({"--run", "printf '%s\\n' %0 > %0arg.txt"});
    std::string deep = sfx.workDir();
    while (deep.size() <= 300) deep += "/" + std::string(60, 'x');
    fs::create_directories(deep);
    ProcessResult r = runProcess({sfx.path()}, {.cwd = deep, .stdinData = "y"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readIfThere(deep + "/arg.txt"), deep + "/\n");
    EXPECT_TRUE(r.out.ends_with(QUESTION + "printf '%s\\n' '" + deep + "/' > '" + deep + "/'arg.txt? (Y/N)y\r\n"))
        << visible(r.out);
    EXPECT_EQ(readIfThere(deep + "/a.txt"), "alpha\n");
}

// ---- Faults ----

// Flips a byte of an entry's data, so that extracting it fails its CRC check (W4).
void damageData(const ConfiguredSfx& sfx, const std::string& name) {
    std::string bytes = readFile(sfx.path());
    Layout layout = parse(bytes);
    bytes[layout.dataOffset(bytes, layout.entry(name))] ^= 0x01;
    writeFile(sfx.path(), bytes);
}

TEST(Faults, AnExtractionWithAWarningRunsNoProgram) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    struct Case {
        const char* name;
        std::vector<std::string> builderOptions;
        void (*spoil)(const ConfiguredSfx& sfx);
        std::string warning;
    };
    const Case cases[] = {
        {"damaged data, asked",
         {"--run", "%0run.sh"},
         [](const ConfiguredSfx& sfx) { damageData(sfx, "a.txt"); },
         "(W4)"},
        {"damaged data, unattended",
         {"--run", "%0run.sh", "--run-unattended"},
         [](const ConfiguredSfx& sfx) { damageData(sfx, "a.txt"); },
         "(W4)"},
        // A directory stands where a file is to be made.
        {"a file that cannot be made",
         {"--run", "%0run.sh", "--run-unattended"},
         [](const ConfiguredSfx& sfx) { fs::create_directories(sfx.workDir() + "/a.txt/inside"); },
         "(W1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.builderOptions;
        options.push_back("--error-log");
        ConfiguredSfx sfx(options);
        c.spoil(sfx);
        // A keyboard that would answer Y is never asked.
        ProcessResult r = sfx.run({"-overwrite=all"}, {.stdinData = "y"});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("TAVRO: " + FAULTS_LINE + "\r\n")) << r.err;
        EXPECT_EQ(r.out.find(QUESTION), std::string::npos) << visible(r.out);
        EXPECT_EQ(r.out.find("Running:"), std::string::npos) << visible(r.out);
        EXPECT_FALSE(fileExists(sfx.workDir() + "/ran.txt"));
        const std::string log = readIfThere(sfx.workDir() + "/tverrlog.txt");
        EXPECT_TRUE(log.ends_with("\nExtraction completed.\n" + FAULTS_LINE + "\n")) << log;
    }
}

TEST(Faults, EntriesLeftAloneAreNone) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh", "--run-unattended"});
    ProcessResult r = sfx.run({});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // a.txt is made again; NEVER and UPDATE leave the other files as they are, and the program still runs.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-overwrite=never"}, {"-extract=update", "-overwrite=all"}}) {
        SCOPED_TRACE(args[0]);
        fs::remove(sfx.workDir() + "/ran.txt");
        fs::remove(sfx.workDir() + "/a.txt");
        r = sfx.run(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readIfThere(sfx.workDir() + "/a.txt"), "alpha\n");
        EXPECT_EQ(readIfThere(sfx.workDir() + "/ran.txt"), sfx.workDir() + "/run.sh\n");
    }
}

// ---- Unattended ----

// Writes its working directory, the number of its arguments and each of them, one a line, into ran.txt in
// its working directory, and ends with status 3.
const std::string REPORTING_SCRIPT = "#!/bin/sh\npwd > ran.txt\nprintf '%s\\n' \"$#\" \"$@\" >> ran.txt\nexit 3\n";

TEST(Unattended, RunsWithoutAKeyboardInTheExtractionDirectoryWithTheWordsAfterDoubleDash) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    struct Case {
        const char* name;
        std::string program;
        std::string shown;   // after "Running: ", @ for the extraction directory
        std::string ranTxt;  // @ for the extraction directory, without its '/'
    };
    const Case cases[] = {
        {"plain command", "%0report.sh", "'@'report.sh 'a b' ';x'", "@\n2\na b\n;x\n"},
        {"shell request", "${,-s}%0report.sh", "${,-s}@report.sh 'a b' ';x'", "@\n3\n-s\na b\n;x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sfx sfx({{"report.sh", REPORTING_SCRIPT, "", 0755}, {"a.txt", "alpha\n"}}, {}, "",
                {"--run", c.program, "--run-unattended"});
        // Extracted into target/ below the run's own directory, which the program does not run in.
        const std::string directory = sfx.workDir() + "/target";
        fs::create_directories(directory);
        ProcessResult r = sfx.run({"target/", "--", "a b", ";x"});
        EXPECT_EQ(r.exitStatus, 3) << r.err;
        EXPECT_EQ(r.err, "TAVRO: The program after extraction ended with status 3.\r\n");
        EXPECT_TRUE(r.out.ends_with("a.txt  \r\nRunning: " + expand(c.shown, directory + "/") + "\r\n"))
            << visible(r.out);
        EXPECT_EQ(r.out.find(QUESTION), std::string::npos) << visible(r.out);
        EXPECT_EQ(readIfThere(directory + "/ran.txt"), expand(c.ranTxt, directory));
        EXPECT_FALSE(fileExists(sfx.workDir() + "/ran.txt"));
    }
}

TEST(DoubleDash, WordsAfterItAreNeitherOptionsNorNames) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    ConfiguredSfx sfx({"--run", "%0run.sh", "--run-unattended"});
    ProcessResult r = sfx.run({"run.sh", "--", "-bogus", "README.txt", "--"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fileExists(sfx.workDir() + "/run.sh"));
    EXPECT_FALSE(fileExists(sfx.workDir() + "/README.txt"));
    EXPECT_EQ(readIfThere(sfx.workDir() + "/ran.txt"), sfx.workDir() + "/run.sh\n-bogus\nREADME.txt\n--\n");
}

}  // namespace
