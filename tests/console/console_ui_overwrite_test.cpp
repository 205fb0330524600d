// The overwrite questions through the real program on a pseudo-terminal: every answer to the file question,
// the new-name question, the directory question, keys typed ahead, special keys and SILENT; and the same
// questions answered through standard input, or not at all, without a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The end of every file question on standard error; counting it there gives how many file
// questions a run asked, whatever the file's name.
const std::string QUESTION_TAIL = " already exists.\n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ";
// Unlike the file question's end, this has a space before the line end and offers no <R>ename.
const std::string DIRECTORY_QUESTION_TAIL = " already exists. \n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<Esc>)? ";

// The whole question for one file. It serves both as the text a step waits for and as the text
// counted to check that out/a.txt was asked about once.
std::string fileQuestion(const std::string& name) { return "TAVRO: (W7) Warning! file: " + name + QUESTION_TAIL; }

// A step that waits until `question` has been shown, then types `keys`.
PtyStep answer(const std::string& question, const std::string& keys) { return {question, keys}; }
PtyStep atQuestion(const std::string& name, const std::string& keys) { return answer(fileQuestion(name), keys); }
// A line typed at "New filename? ", read in canonical mode.
PtyStep newName(const std::string& line) { return {"New filename? ", line + "\r"}; }

// Counts occurrences of `part`. The next search starts one byte after the last match, so
// overlapping matches count: count("aaa", "aa") is 2.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The archive holds a.txt to d.txt; the target out/ already has a.txt to c.txt. The program runs in work/.
class OverwriteQuestion : public ::testing::Test {
protected:
    // Builds the four source files and one archive from them; create_directories also makes tree/
    // itself, which the writes below need.
    void SetUp() override {
        fs::create_directories(root_.file("tree/d"));
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(root_.file("tree/") + name, std::string("new ") + name);
        // If sfxFromTree fails an assertion, SetUp stops here, so no test body runs against a
        // missing archive.
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(root_.file("tree"), {"a.txt", "b.txt", "c.txt", "d.txt"}, sfx()));
        resetTarget();
    }

    // Each looped case calls this, so no answer from one case is seen by the next. It also removes
    // elsewhere.txt, which the absolute-path rename case writes outside work/.
    void resetTarget() {
        fs::remove_all(work(""));
        fs::remove(root_.file("elsewhere.txt"));
        fs::create_directories(work("out"));
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(work("out/") + name, "old");
    }

    std::string sfx() const { return root_.file("q.sfx"); }
    std::string work(const std::string& rel) const { return root_.file("work/" + rel); }

    // Every key, and a line typed at "New filename? ", goes out once the program reads the terminal.
    PtyResult run(const std::vector<std::string>& arguments, const std::vector<PtyStep>& steps,
                  const std::string& typedAhead = "") {
        // The archive runs as the program itself, with the test's arguments after it.
        std::vector<std::string> argv = {sfx()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        PtyOptions options;
        // The relative target "out/" and every relative new name resolve under work/.
        options.cwd = work("");
        options.typedAhead = typedAhead;
        // A step whose text never shows up leaves stepsDone below steps.size(), so the second
        // check reports a question that was not asked.
        PtyResult r = runInPty(argv, steps, options);
        EXPECT_FALSE(r.timedOut) << "stdout: " << visible(r.out) << "\nstderr: " << visible(r.err);
        EXPECT_EQ(r.stepsDone, steps.size()) << "stdout: " << visible(r.out) << "\nstderr: " << visible(r.err);
        return r;
    }

    // The same without a terminal: answers come through standard input as `options` has it.
    PtyResult runPiped(const std::string& program, const std::vector<std::string>& arguments, PtyOptions options) {
        // `options` arrives by copy, so the caller's standard-input settings stay and only the
        // directory and time limit are set here. There are no steps, since nothing is typed.
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        options.cwd = work("");
        options.timeoutMs = 10000;
        PtyResult r = runWithoutTerminal(argv, {}, options);
        // Only the first 2000 characters are shown, which keeps the message short when the output
        // repeats the long piped line.
        EXPECT_FALSE(r.timedOut) << "stdout: " << visible(r.out.substr(0, 2000));
        return r;
    }

    // An archive whose one entry has a name that cannot be created as it is.
    std::string refusedNameSfx() {
        // The entry's name holds '|'. The program refuses to create it, which later tests see as
        // "Cannot create a file named: afi|e". This helper does not check sfxFromTree; its callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        fs::create_directories(root_.file("refused"));
        writeFile(root_.file("refused/afi|e"), "piped");
        std::string path = root_.file("refused.sfx");
        sfxFromTree(root_.file("refused"), {"afi|e"}, path);
        return path;
    }

    // nullopt: the file must not exist.
    void expectFiles(const std::map<std::string, std::optional<std::string>>& files) {
        // A missing file compares as "<missing>", so the failure names what was expected instead
        // of reading a file that is not there.
        for (const auto& [name, content] : files) {
            if (content)
                EXPECT_EQ(fileExists(work(name)) ? readFile(work(name)) : "<missing>", *content) << name;
            else
                EXPECT_FALSE(fileExists(work(name))) << name;
        }
    }

    // Holds tree/, the archives and work/; every path in the fixture lies under it.
    TempDir root_;
};

// Each case answers one or more file questions and checks four things: the files' contents, pieces
// of standard output, how many questions standard error shows, and the exit status.
TEST_F(OverwriteQuestion, EachAnswerToTheFileQuestion) {
    using Files = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* what;
        std::vector<PtyStep> steps;
        Files files;
        std::vector<std::string> outHas;
        size_t questions;
        int exitStatus = 1;           // the question is a warning
        std::string typedAhead = "";  // keys typed before the program starts
    } cases[] = {
        {"Y, N, y",
         {atQuestion("out/a.txt", "Y"), atQuestion("out/b.txt", "N"), atQuestion("out/c.txt", "y")},
         {{"out/a.txt", "new a.txt"}, {"out/b.txt", "old"}, {"out/c.txt", "new c.txt"}, {"out/d.txt", "new d.txt"}},
         {"y\r\n   Extracting: out/a.txt  \r\n", "n\r\nSkipping existing file: out/b.txt\r\n",
          "y\r\n   Extracting: out/c.txt"},
         3},
        {"All overwrites the later files without asking",
         {atQuestion("out/a.txt", "A")},
         {{"out/a.txt", "new a.txt"},
          {"out/b.txt", "new b.txt"},
          {"out/c.txt", "new c.txt"},
          {"out/d.txt", "new d.txt"}},
         {"a\r\n   Extracting: out/a.txt  \r\n   Extracting: out/b.txt  \r\n"},
         1},
        {"neVer skips the later files without asking",
         {atQuestion("out/a.txt", "v")},
         {{"out/a.txt", "old"}, {"out/b.txt", "old"}, {"out/c.txt", "old"}, {"out/d.txt", "new d.txt"}},
         {"v\r\nSkipping existing file: out/a.txt\r\nSkipping existing file: out/b.txt\r\n"
          "Skipping existing file: out/c.txt\r\n   Extracting: out/d.txt  \r\n"},
         1},
        {"Esc stops the archive",
         {atQuestion("out/a.txt", "\x1b")},
         {{"out/a.txt", "old"}, {"out/b.txt", "old"}, {"out/d.txt", std::nullopt}},
         {},
         1,
         9},  // nothing was extracted
        {"other keys are ignored, an arrow key entirely",
         {atQuestion("out/a.txt", "x"),
          {"", "\x1b[B"},
          {"", "\x1b[A"},
          {"", "y"},
          atQuestion("out/b.txt", "n"),
          atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "new a.txt"}, {"out/b.txt", "old"}, {"out/c.txt", "old"}},
         {"y\r\n   Extracting: out/a.txt  \r\n"},
         3},
        // Keys typed while the program starts, and a key typed after an answer, answer no question.
        {"keys typed ahead are discarded",
         {atQuestion("out/a.txt", "ny"), atQuestion("out/b.txt", "n"), atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "old"}, {"out/b.txt", "old"}, {"out/c.txt", "old"}, {"out/d.txt", "new d.txt"}},
         {"n\r\nSkipping existing file: out/a.txt\r\n", "n\r\nSkipping existing file: out/b.txt\r\n"},
         3,
         1,
         "yy"},
    };
    // resetTarget puts back out/a.txt to c.txt as "old" and removes out/d.txt, so every case meets
    // the same three existing files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTarget();
        PtyResult r = run({"out/"}, c.steps, c.typedAhead);
        expectFiles(c.files);
        for (const std::string& part : c.outHas) EXPECT_NE(r.out.find(part), std::string::npos) << visible(r.out);
        // Only files still in doubt are asked about. After A or V at a.txt, one question is
        // counted, although three files exist.
        EXPECT_EQ(count(r.err, QUESTION_TAIL), c.questions) << visible(r.err);
        // a.txt is asked about once in every case. In the ignored-keys case this shows that x and
        // the arrow keys did not bring the question back.
        EXPECT_EQ(count(r.err, fileQuestion("out/a.txt")), 1u) << visible(r.err);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << visible(r.err);
    }
}

// A program whose name holds a wildcard runs every archive it matches: an A or V answer given in the first
// holds for the rest of the run, so the second asks nothing.
TEST_F(OverwriteQuestion, AllAndNeverHoldIntoTheNextArchiveOfTheRun) {
    // The '?' is part of the file's real name. As a pattern it matches this file and qb.sfx, but
    // not q.sfx, whose name is one character shorter.
    const std::string program = root_.file("q?.sfx");
    fs::copy_file(sfx(), program);
    fs::copy_file(sfx(), root_.file("qb.sfx"));
    // Both copies must be executable for the run to start the second archive.
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(root_.file("qb.sfx"), fs::perms::owner_all);
    struct Case {
        const char* key;
        bool replaced;        // a.txt to c.txt hold the archive's text at the end
        size_t dExtractions;  // d.txt is missing before the first archive only: never skips it there
    } cases[] = {{"A", true, 2}, {"v", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        resetTarget();
        PtyOptions options;
        options.cwd = work("");
        // There is a single step: the second archive must run to its end without asking, or
        // stepsDone would show it.
        PtyResult r = runInPty({program, "out/"}, {atQuestion("out/a.txt", c.key)}, options);
        EXPECT_FALSE(r.timedOut) << visible(r.err);
        // Two archive headers show that both matched files were run.
        EXPECT_EQ(count(r.out, "Extracting archive: "), 2u) << visible(r.out);
        EXPECT_EQ(count(r.err, QUESTION_TAIL), 1u) << visible(r.err);
        // With A, d.txt is extracted in both archives. With V it is extracted only in the first,
        // where it was still missing.
        EXPECT_EQ(count(r.out, "   Extracting: out/d.txt  "), c.dExtractions) << visible(r.out);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            expectFiles({{std::string("out/") + name, c.replaced ? std::string("new ") + name : "old"}});
        expectFiles({{"out/d.txt", "new d.txt"}});
    }
}

TEST_F(OverwriteQuestion, RenameTakesANewName) {
    using Files = std::map<std::string, std::optional<std::string>>;
    // Lies outside work/, so resetTarget removes it separately.
    std::string absolute = root_.file("elsewhere.txt");
    struct Case {
        const char* what;
        std::vector<PtyStep> steps;
        Files files;
        std::vector<std::string> outHas;
    } cases[] = {
        {"an invalid name is refused, then a relative answer lands under the target, '\\' as '/'",
         {atQuestion("out/a.txt", "r"), newName("x?.txt"), newName("sub\\new.txt"), atQuestion("out/b.txt", "n"),
          atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "old"}, {"out/sub/new.txt", "new a.txt"}},
         {"r\r\nNew filename? ", "Cannot create a file named: x?.txt\r\nNew filename? ",
          "   Extracting: out/sub/new.txt  \r\n"}},
        {"an answer with '/' at its start is the whole path",
         {atQuestion("out/a.txt", "R"), newName(absolute), atQuestion("out/b.txt", "n"), atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "old"}, {"../elsewhere.txt", "new a.txt"}},
         {"   Extracting: " + absolute + "  \r\n"}},
        {"an answer with ':' is the whole path",
         {atQuestion("out/a.txt", "r"), newName("c:x.txt"), atQuestion("out/b.txt", "n"), atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "old"}, {"c:x.txt", "new a.txt"}, {"out/c:x.txt", std::nullopt}},
         {"   Extracting: c:x.txt  \r\n"}},
        {"a new name that exists is asked about again",
         {atQuestion("out/a.txt", "r"), newName("b.txt"), atQuestion("out/b.txt", "y"), atQuestion("out/b.txt", "n"),
          atQuestion("out/c.txt", "n")},
         {{"out/a.txt", "old"}, {"out/b.txt", "new a.txt"}},
         {"y\r\n   Extracting: out/b.txt  \r\nn\r\nSkipping existing file: out/b.txt\r\n"}},
    };
    // Every case ends with an exit status of 1: each one asks at least one question, and a
    // question is a warning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTarget();
        PtyResult r = run({"out/", "-DIRECTORIES"}, c.steps);
        expectFiles(c.files);
        for (const std::string& part : c.outHas) EXPECT_NE(r.out.find(part), std::string::npos) << visible(r.out);
        EXPECT_EQ(r.exitStatus, 1) << visible(r.err);
    }
}

// With -overwrite=all no overwrite question is asked. The entry's own refused name is the first
// reason to ask for a new one; x?y is refused too, and good.txt is taken.
TEST_F(OverwriteQuestion, ANewNameRefusedOnTheTerminalIsAskedForAgain) {
    std::string refused;
    // The assignment sits inside the macro, so a failure while building the archive stops the test
    // here.
    ASSERT_NO_FATAL_FAILURE(refused = refusedNameSfx());
    PtyOptions options;
    options.cwd = work("");
    PtyResult r = runInPty({refused, "-dir", "-overwrite=all"}, {newName("x?y"), newName("good.txt")}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    // Traces the whole exchange on standard output: the entry's refusal, a prompt, the refusal of
    // x?y, a prompt, then the extraction. The typed lines are absent because they reach only the
    // terminal's echo.
    EXPECT_NE(r.out.find("Cannot create a file named: afi|e\r\nNew filename? Cannot create a file named: x?y\r\n"
                         "New filename?    Extracting: good.txt  \r\n"),
              std::string::npos)
        << visible(r.out);
    // Neither refused name left a file behind, and the answer taken holds the entry's text.
    expectFiles({{"good.txt", "piped"}, {"x?y", std::nullopt}, {"afi|e", std::nullopt}});
}

TEST_F(OverwriteQuestion, WithoutTerminalAnswersArePipedOneAfterAnother) {
    // R and its line; the LF after R is an empty line, which asks again; the first 259 bytes of the long
    // line are refused and the rest of that line answers nothing; then Y for b.txt and N for c.txt.
    PtyOptions options;
    // The long line is 300 bytes: '?' plus 299 x. Its first 259 bytes are the refused answer, and
    // the 41 left over answer nothing.
    options.stdinText = "r\n?" + std::string(299, 'x') + "\nnew.txt\ny\nn\n";
    PtyResult r = runPiped(sfx(), {"out/"}, options);
    EXPECT_EQ(r.exitStatus, 1) << visible(r.err);
    expectFiles({{"out/new.txt", "new a.txt"},
                 {"out/a.txt", "old"},
                 {"out/b.txt", "new b.txt"},
                 {"out/c.txt", "old"},
                 {"out/d.txt", "new d.txt"},
                 {"out/" + std::string(40, 'x'), std::nullopt}});
    // Three prompts: after R, after the empty line, and after the refused long line. new.txt then
    // answers the third.
    EXPECT_EQ(count(r.out, "New filename? "), 3u) << visible(r.out);
    EXPECT_EQ(count(r.out, "Cannot create a file named: ?xxx"), 1u) << visible(r.out);
    EXPECT_NE(r.out.find("   Extracting: out/new.txt  \r\n"), std::string::npos) << visible(r.out);
    // a.txt (answered R), b.txt and c.txt. new.txt did not exist, so it raised no question of its
    // own.
    EXPECT_EQ(count(r.err, QUESTION_TAIL), 3u) << visible(r.err);
}

// Each case reaches "New filename? " and then finds no more input, whether through a refused entry
// name or an R answer.
TEST_F(OverwriteQuestion, WhenNoNewNameCanBeReadTheRunEndsWithE24) {
    std::string refused;
    ASSERT_NO_FATAL_FAILURE(refused = refusedNameSfx());
    const std::string e24 = "TAVRO: (E24) Device not ready: keyboard\r\n";
    struct Case {
        const char* what;
        bool rename;            // the R answer; else the entry's own name is refused
        bool terminal;          // answers on a terminal, whose input ends with Ctrl-D
        std::string input;      // without a terminal: standard input, then its end
        std::string stdinPath;  // ... or this file
        bool closed;            // ... or closed
        size_t prompts;
    } cases[] = {
        {"refused name, standard input /dev/null", false, false, "", "/dev/null", false, 1},
        {"refused name, standard input closed", false, false, "", "", true, 1},
        {"refused name, a refused answer and the end", false, false, "x?y\n", "", false, 2},
        {"refused name, the terminal's end", false, true, "", "", false, 1},
        {"R, then the end", true, false, "r", "", false, 1},
        {"R, a refused answer and the end", true, false, "rx?.txt\n", "", false, 2},
        {"R, the terminal's end", true, true, "", "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTarget();
        // Rename cases use the four-file archive and answer R at a.txt. The others use the
        // one-entry archive with -overwrite=all, where the entry's own name brings the first
        // prompt.
        std::string program = c.rename ? sfx() : refused;
        std::vector<std::string> arguments =
            c.rename ? std::vector<std::string>{"out/"} : std::vector<std::string>{"-dir", "-overwrite=all"};
        PtyResult r;
        if (c.terminal) {
            std::vector<PtyStep> steps;
            if (c.rename) steps.push_back(atQuestion("out/a.txt", "r"));
            // Ctrl-D at the prompt ends the terminal's input.
            steps.push_back({"New filename? ", "\x04", 0, false});
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            PtyOptions options;
            options.cwd = work("");
            r = runInPty(argv, steps, options);
            EXPECT_FALSE(r.timedOut);
        } else {
            PtyOptions options;
            options.stdinText = c.input;
            options.stdinPath = c.stdinPath;
            options.closeStdin = c.closed;
            r = runPiped(program, arguments, options);
        }
        // Every way of running out of input ends the run with 24 and leaves the E24 line last on
        // standard error.
        EXPECT_EQ(r.exitStatus, 24) << visible(r.err);
        EXPECT_TRUE(r.err.ends_with(e24)) << visible(r.err);
        EXPECT_EQ(count(r.out, "New filename? "), c.prompts) << visible(r.out.substr(0, 2000));
        // Nothing was extracted, under any name.
        EXPECT_EQ(listTree(work("")), (std::vector<std::string>{"out/", "out/a.txt", "out/b.txt", "out/c.txt"}));
        expectFiles({{"out/a.txt", "old"}});
    }
}

// Standard output stays empty under -SILENT. Each question still goes to standard error and is
// closed with "\r\n" once it is answered.
TEST_F(OverwriteQuestion, SilentStillAsksAndEndsTheLine) {
    PtyResult r = run({"out/", "-SILENT"},
                      {atQuestion("out/a.txt", "y"), atQuestion("out/b.txt", "n"), atQuestion("out/c.txt", "n")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count(r.err, QUESTION_TAIL + "\r\n"), 3u) << visible(r.err);
    // The answers still take effect: y replaced a.txt, n kept b.txt.
    expectFiles({{"out/a.txt", "new a.txt"}, {"out/b.txt", "old"}, {"out/d.txt", "new d.txt"}});
}

TEST_F(OverwriteQuestion, TheDirectoryQuestion) {
    fs::create_directories(root_.file("tree/sub"));
    writeFile(root_.file("tree/sub/f.txt"), "f");
    // An archive holding a directory entry and one file inside it, so that the directory entry
    // meets an existing out/sub/.
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root_.file("tree"), {"sub/", "sub/f.txt"}, root_.file("dir.sfx")));
    // The question names the directory with its trailing slash.
    std::string question = "TAVRO: (W26) Warning! directory: out/sub/" + DIRECTORY_QUESTION_TAIL;
    struct Case {
        const char* keys;
        bool extracted;
        const char* echo;
    } cases[] = {{"y", true, "y\r\n"}, {"n", true, "n\r\n"}, {"r", true, "n\r\n"}, {"\x1b", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.keys));
        // out/sub/ is made fresh before each run so the question is always asked, whatever the
        // previous case extracted.
        fs::remove_all(work("out"));
        fs::create_directories(work("out/sub"));
        std::vector<PtyStep> steps = {answer(question, c.keys)};
        // R is not offered here: it is ignored like any other key.
        if (std::string(c.keys) == "r") steps.push_back({"", "N"});
        PtyOptions options;
        options.cwd = work("");
        PtyResult r = runInPty({root_.file("dir.sfx"), "-DIRECTORIES", "out/"}, steps, options);
        EXPECT_FALSE(r.timedOut);
        // One question even in the "r" case: the ignored key does not ask again.
        EXPECT_EQ(count(r.err, DIRECTORY_QUESTION_TAIL), 1u) << visible(r.err);
        EXPECT_EQ(fileExists(work("out/sub/f.txt")), c.extracted) << visible(r.out);
        EXPECT_NE(r.out.find(c.echo), std::string::npos) << visible(r.out);
        // The existing directory gets no status line of its own.
        EXPECT_EQ(r.out.find(": out/sub/  "), std::string::npos) << visible(r.out);
    }
}

}  // namespace
