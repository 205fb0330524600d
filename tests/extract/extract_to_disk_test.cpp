// Extraction to disk end to end: the stub with an archive made at test time, run in scratch directories
// without a terminal. Where files land, overwriting without a question, hostile names, a large file, a
// full disk, and (on a terminal) a break while an entry is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

// Text that deflates, so that both decoders are used across the archive.
std::string compressible(const std::string& seed) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += seed + " line " + std::to_string(i) + "\n";
    return text;
}

// A source tree, its archive and an empty directory to run in.
class ExtractToDisk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree("a/b"));
        fs::create_directories(tree("empty"));
        writeFile(tree("top.txt"), "top\n");
        writeFile(tree("a/b/c.txt"), compressible("deep"));
        writeFile(tree("a/mid.txt"), "");
        fs::create_directories(run());
    }

    std::string tree(const std::string& rel = "") const { return root_.file("tree/" + rel); }
    std::string run(const std::string& rel = "") const { return root_.file("run/" + rel); }
    std::string sfx() const { return root_.file("t.sfx"); }
    void build(const std::vector<std::string>& zipArguments = {"-r", "."}) {
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree(), zipArguments, sfx()));
    }
    ProcessResult extract(const std::vector<std::string>& arguments) { return runSfx(sfx(), arguments, run()); }

    TempDir root_;
};

TEST_F(ExtractToDisk, WithoutArgumentsEveryFileLandsInTheCurrentDirectory) {
    build();
    ProcessResult r = extract({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listTree(run()), (Tree{"c.txt", "mid.txt", "top.txt"}));
    EXPECT_EQ(readFile(run("c.txt")), compressible("deep"));
    EXPECT_EQ(readFile(run("top.txt")), "top\n");
    EXPECT_EQ(readFile(run("mid.txt")), "");
    EXPECT_NE(r.out.find("Extracting archive: " + sfx() + "\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   Extracting: top.txt  \r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Inflating: c.txt  \r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": mid.txt  \r\n"), std::string::npos) << r.out;
}

TEST_F(ExtractToDisk, LowercaseNamesTheFilesInLowerCase) {
    fs::create_directories(tree("Docs"));
    writeFile(tree("Docs/ReadMe.TXT"), "mixed\n");
    build({"-r", "-D", "."});
    ProcessResult r = extract({"-lowercase", "-directories"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(run("docs/readme.txt")), "mixed\n");
    EXPECT_FALSE(fileExists(run("Docs")));
    EXPECT_NE(r.out.find(": docs/readme.txt  \r\n"), std::string::npos) << r.out;
}

TEST_F(ExtractToDisk, DirectoriesRecreatesTheStoredTree) {
    struct Case {
        const char* what;
        std::vector<std::string> zipArguments;
        Tree expected;
    } cases[] = {
        // zip -D stores no directory entries: the directories come from the files' paths, made after the
        // first attempt to create each file failed.
        {"files only", {"-r", "-D", "."}, {"a/", "a/b/", "a/b/c.txt", "a/mid.txt", "top.txt"}},
        {"with directory entries", {"-r", "."}, {"a/", "a/b/", "a/b/c.txt", "a/mid.txt", "empty/", "top.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(run());
        fs::create_directories(run());
        build(c.zipArguments);
        ProcessResult r = extract({"-DIRECTORIES"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(listTree(run()), c.expected);
        EXPECT_EQ(readFile(run("a/b/c.txt")), compressible("deep"));
        EXPECT_NE(r.out.find(": a/b/c.txt  \r\n"), std::string::npos) << r.out;
        fs::remove(sfx() + ".zip");
    }
}

TEST_F(ExtractToDisk, TargetDirectoryWord) {
    build({"-r", "-D", "."});
    fs::create_directories(run("there"));
    struct Case {
        std::vector<std::string> arguments;
        Tree expected;
        int exitStatus;
        std::string stderrHas;
    } cases[] = {
        {{"there"}, {"there/", "there/c.txt", "there/mid.txt", "there/top.txt"}, 0, ""},
        {{"there/", "-DIRECTORIES"},
         {"there/", "there/a/", "there/a/b/", "there/a/b/c.txt", "there/a/mid.txt", "there/top.txt"},
         0,
         ""},
        // A target that does not exist is made along with the entries' directories...
        {{"-DIRECTORIES", "new/deeper/"},
         {"new/", "new/deeper/", "new/deeper/a/", "new/deeper/a/b/", "new/deeper/a/b/c.txt", "new/deeper/a/mid.txt",
          "new/deeper/top.txt"},
         0,
         ""},
        // ...and without DIRECTORIES no file can be created in it.
        {{"new/"}, {}, 9, "TAVRO: (W1) Warning! can't create: new/top.txt (No such file or directory)\r\n"},
        // An absolute target.
        {{run("abs") + "/", "-DIRECTORIES"},
         {"abs/", "abs/a/", "abs/a/b/", "abs/a/b/c.txt", "abs/a/mid.txt", "abs/top.txt"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        for (const auto& entry : fs::directory_iterator(run())) fs::remove_all(entry.path());
        if (c.arguments[0] == "there" || c.arguments[0] == "there/") fs::create_directories(run("there"));
        ProcessResult r = extract(c.arguments);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        EXPECT_EQ(listTree(run()), c.expected);
        if (!c.stderrHas.empty()) {
            EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        }
    }
}

TEST_F(ExtractToDisk, OverwriteAllAndNeverAskNothing) {
    build();
    struct Case {
        const char* option;
        std::string expectedTop;
        bool skipNotice;
    } cases[] = {
        {"-OVERWRITE=ALL", "top\n", false},
        {"-OVERWRITE=NEVER", "old\n", true},
        {"-O=N", "old\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        for (const auto& entry : fs::directory_iterator(run())) fs::remove_all(entry.path());
        writeFile(run("top.txt"), "old\n");
        writeFile(run("mid.txt"), "old\n");
        // Standard input is empty and there is no terminal: a question would end the run with E24.
        ProcessResult r = extract({c.option});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(readFile(run("top.txt")), c.expectedTop);
        EXPECT_EQ(readFile(run("mid.txt")), c.skipNotice ? "old\n" : "");
        EXPECT_EQ(readFile(run("c.txt")), compressible("deep"));
        bool noticed = r.out.find("Skipping existing file: top.txt\r\n") != std::string::npos &&
                       r.out.find("Skipping existing file: mid.txt\r\n") != std::string::npos;
        EXPECT_EQ(noticed, c.skipNotice) << r.out;
    }
}

TEST_F(ExtractToDisk, TheFileQuestionReadsStandardInputWithoutATerminal) {
    build();
    writeFile(run("top.txt"), "old\n");
    ProcessOptions answered;
    answered.cwd = run();
    answered.stdinData = "y";
    ProcessResult r = runProcess({sfx()}, answered);
    EXPECT_EQ(r.exitStatus, 1) << r.err;  // the question is a warning
    EXPECT_EQ(readFile(run("top.txt")), "top\n");
    EXPECT_NE(r.err.find("TAVRO: (W7) Warning! file: top.txt already exists.\n\rOverwrite "
                         "(<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? "),
              std::string::npos)
        << r.err;

    writeFile(run("top.txt"), "old\n");
    r = extract({});  // standard input at its end: no key can be read
    EXPECT_EQ(r.exitStatus, 24);
    EXPECT_NE(r.err.find("TAVRO: (E24) Device not ready: keyboard"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(run("top.txt")), "old\n");
}

// Entries that try to leave the target directory: refused with W2, and nothing around the target changes,
// whether the target is named or is the current directory, with DIRECTORIES or without.
TEST(ExtractHostileNames, NothingIsWrittenOutsideTheTarget) {
    TempDir root;
    fs::create_directories(root.file("around/target"));
    fs::create_directories(root.file("around/sibling"));
    writeFile(root.file("around/sibling/keep.txt"), "keep\n");
    std::string absolute = root.file("around/absolute.txt");
    std::vector<ZipEntrySpec> entries = {
        dosEntry("../escape1.txt", "x"),
        dosEntry("a/../../escape2.txt", "x"),
        dosEntry("..\\escape3.txt", "x"),
        dosEntry("a\\..\\..\\sibling\\keep.txt", "x"),
        dosEntry("..", "x"),
        dosEntry("a/..", "x"),
        dosEntry("../sibling/", "", 0x10),
        dosEntry(absolute, "x"),
        dosEntry("\\escape4.txt", "x"),
        dosEntry("c:escape5.txt", "x"),
        dosEntry("inside/../ok.txt", "x"),
        dosEntry("fine.txt", "fine\n"),
    };
    std::string sfx = root.file("hostile.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(entries, sfx));

    struct Case {
        const char* name;
        const char* cwd;  // below the root
        std::vector<std::string> arguments;
        bool directories;
    } cases[] = {
        {"target named, with DIRECTORIES", "around", {"target/", "-DIRECTORIES"}, true},
        {"target named, without DIRECTORIES", "around", {"target/"}, false},
        {"current directory, with DIRECTORIES", "around/target", {"-DIRECTORIES"}, true},
        {"current directory, without DIRECTORIES", "around/target", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root.file("around/target/fine.txt"));
        Tree before = listTree(root.file("around"));
        std::vector<std::string> argv = {sfx, "-OVERWRITE=ALL"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult r = runProcess(argv, {.cwd = root.file(c.cwd), .timeoutSeconds = 60});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        for (const ZipEntrySpec& e : entries) {
            // Directory entries are passed over altogether without DIRECTORIES.
            if (e.name == "fine.txt" || (!c.directories && e.name.back() == '/')) continue;
            std::string shown = e.name;
            for (char& ch : shown) ch = ch == '\\' ? '/' : ch;
            EXPECT_NE(r.err.find("TAVRO: (W2) Warning! illegal path or drive specified: " + shown + "\r\n"),
                      std::string::npos)
                << shown << "\n"
                << r.err;
        }
        Tree expected = before;
        expected.push_back("target/fine.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listTree(root.file("around")), expected);
        EXPECT_EQ(readFile(root.file("around/sibling/keep.txt")), "keep\n");
        EXPECT_EQ(readFile(root.file("around/target/fine.txt")), "fine\n");
    }
}

// Names that cannot be file names are the archive's to choose, but not where they lead: an empty name
// gives W1, a name with a character that no file name may have asks for a new one, and with no keyboard
// the run ends with E24 rather than asking for ever.
TEST(ExtractHostileNames, UnusableNamesWarnOrAskButNeverAskForEver) {
    TempDir root;
    fs::create_directories(root.file("run"));
    std::string sfx = root.file("names.sfx");
    ASSERT_NO_FATAL_FAILURE(
        sfxFromEntries({dosEntry("", "e"), dosEntry("a*b.txt", "star\n"), dosEntry("z.txt", "z\n")}, sfx));
    struct Case {
        const char* name;
        std::optional<std::string> input;
        int exitStatus;
        std::string errTail;
        Tree files;
    } cases[] = {
        {"no keyboard",
         std::nullopt,
         24,
         "TAVRO: (W1) Warning! can't create:  (No such file or directory)\r\n\r\n\r\nTAVRO: (E24) Device not ready: "
         "keyboard\r\n",
         {}},
        {"a new name typed",
         "new.txt\n",
         1,
         "TAVRO: (W1) Warning! can't create:  (No such file or directory)\r\n",
         {"new.txt", "z.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(root.file("run"))) fs::remove_all(entry.path());
        ProcessOptions options{.cwd = root.file("run"), .stdinData = c.input, .timeoutSeconds = 60};
        ProcessResult r = runProcess({sfx}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.err, c.errTail);
        EXPECT_NE(r.out.find("Cannot create a file named: a*b.txt\r\nNew filename? "), std::string::npos) << r.out;
        EXPECT_EQ(listTree(root.file("run")), c.files);
    }
    EXPECT_EQ(readFile(root.file("run/new.txt")), "star\n");
}

// Without -links a link entry becomes a plain file holding the link's text, so a later entry
// cannot reach through it.
TEST(ExtractHostileNames, ALinkEntryIsNoWayOut) {
    TempDir root;
    fs::create_directories(root.file("around/target"));
    std::vector<ZipEntrySpec> entries = {
        unixEntry("link", "..", 0120777),
        unixEntry("link/escape.txt", "x", 0100644),
    };
    std::string sfx = root.file("link.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(entries, sfx));
    ProcessResult r = runSfx(sfx, {"-DIRECTORIES"}, root.file("around/target"));
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("TAVRO: (W1) Warning! can't create: link/escape.txt (Not a directory)\r\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(listTree(root.file("around")), (Tree{"target/", "target/link"}));
    EXPECT_FALSE(fs::is_symlink(root.file("around/target/link")));
    EXPECT_EQ(readFile(root.file("around/target/link")), "..");
}

// The archive cannot make links, but it can name one that the user made in the target: such a link is
// followed above an entry, never at it. Entries below a link to a directory are written where it points,
// a directory entry of the link's name leaves that directory's permissions as they are (this run did not
// make it), and a file entry of a link's name replaces the link, as any overwritten file is replaced.
TEST(ExtractHostileNames, LinksTheUserMadeInTheTargetAreFollowed) {
    TempDir root;
    fs::create_directories(root.file("target"));
    fs::create_directories(root.file("outside"));
    fs::permissions(root.file("outside"), fs::perms(0755));
    fs::create_directory_symlink("../outside", root.file("target/dirlink"));
    fs::create_symlink("../outside/named.txt", root.file("target/filelink"));
    std::string sfx = root.file("links.sfx");
    ASSERT_NO_FATAL_FAILURE(
        sfxFromEntries({unixEntry("dirlink/", "", 040750), unixEntry("dirlink/inner.txt", "inner\n", 0100644),
                        unixEntry("filelink", "file\n", 0100644)},
                       sfx));
    ProcessResult r =
        runProcess({sfx, "-DIRECTORIES", "-OVERWRITE=ALL"}, {.cwd = root.file("target"), .timeoutSeconds = 60});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(listTree(root.file("outside")), (Tree{"inner.txt"}));
    EXPECT_EQ(readFile(root.file("outside/inner.txt")), "inner\n");
    EXPECT_EQ(fs::status(root.file("outside")).permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::is_symlink(root.file("target/dirlink")));
    EXPECT_FALSE(fs::is_symlink(root.file("target/filelink")));
    EXPECT_EQ(readFile(root.file("target/filelink")), "file\n");
}

// A target path is never cut at 260 characters: a name whose first component begins with ".." would turn
// into a ".." step when the cut fell right after those dots (with a target of 258 characters, "..x/" would
// name the target's parent). A name that does not fit is skipped with W1.
TEST(ExtractHostileNames, TheCutAtTheLengthLimitMakesNoParentStep) {
    TempDir root;
    std::string base = root.file("t");
    while (base.size() < 257) base += base.size() % 100 == 99 ? '/' : 'd';
    ASSERT_EQ(base.size(), 257u);
    ASSERT_NE(base.back(), '/');
    fs::create_directories(base);
    std::string parent = fs::path(base).parent_path().string();
    fs::permissions(parent, fs::perms(0755));
    std::string sfx = root.file("cut.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries({unixEntry("..x/", "", 040500), unixEntry("..y", "y", 0100600)}, sfx));

    ProcessResult r = runSfx(sfx, {"-DIRECTORIES", "-OVERWRITE=ALL", base + "/"}, root.path());
    EXPECT_EQ(r.exitStatus, 9) << r.err;  // no entry was extracted
    EXPECT_EQ(fs::status(parent).permissions(), fs::perms(0755));
    for (const char* name : {"..x/", "..y"}) {
        EXPECT_NE(r.err.find(std::string("TAVRO: (W1) Warning! can't create: ") + name + "\r\n"), std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(fs::is_empty(base));
}

// Bytes of a large file, made again for the comparison rather than kept on disk twice.
class LargeFileBytes {
public:
    explicit LargeFileBytes(uint64_t size) : size_(size) {}
    void fill(char* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
            out[i] = static_cast<char>(state_ >> 56);
        }
    }
    uint64_t size() const { return size_; }

private:
    uint64_t size_;
    uint64_t state_ = 12345;
};

TEST(ExtractLargeFile, HundredMegabytesByteForByte) {
    constexpr uint64_t SIZE = 100ull * 1024 * 1024 + 12345;
    constexpr size_t CHUNK = 1 << 20;
    TempDir root;
    fs::create_directories(root.file("tree"));
    fs::create_directories(root.file("run"));
    {
        LargeFileBytes bytes(SIZE);
        std::ofstream out(root.file("tree/big.bin"), std::ios::binary);
        std::vector<char> chunk(CHUNK);
        for (uint64_t left = SIZE; left > 0;) {
            size_t n = left < CHUNK ? static_cast<size_t>(left) : CHUNK;
            bytes.fill(chunk.data(), n);
            out.write(chunk.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        ASSERT_TRUE(out.good());
    }
    std::string sfx = root.file("big.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root.file("tree"), {"-0", "big.bin"}, sfx));
    fs::remove(root.file("tree/big.bin"));
    fs::remove(sfx + ".zip");

    ProcessResult r = runSfx(sfx, {}, root.file("run"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    fs::remove(sfx);
    ASSERT_EQ(fs::file_size(root.file("run/big.bin")), SIZE);
    LargeFileBytes expected(SIZE);
    std::ifstream in(root.file("run/big.bin"), std::ios::binary);
    std::vector<char> want(CHUNK), got(CHUNK);
    for (uint64_t offset = 0; offset < SIZE;) {
        size_t n = SIZE - offset < CHUNK ? static_cast<size_t>(SIZE - offset) : CHUNK;
        expected.fill(want.data(), n);
        in.read(got.data(), static_cast<std::streamsize>(n));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(n));
        ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), got.begin()))
            << "first difference in the megabyte at " << offset;
        offset += n;
    }
}

// A file-size limit stands in for a full disk: writes past it fail (SIGXFSZ is ignored, so they fail with
// EFBIG rather than killing the program).
TEST(ExtractFullDisk, EndsWithE11AndRemovesThePartialFile) {
    TempDir root;
    fs::create_directories(root.file("tree"));
    fs::create_directories(root.file("run"));
    writeFile(root.file("tree/a.txt"), "small\n");
    writeFile(root.file("tree/b.bin"), std::string(300 * 1024, 'b'));
    std::string sfx = root.file("full.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root.file("tree"), {"-0", "a.txt", "b.bin"}, sfx));
    // ulimit -f counts blocks of 1024 bytes.
    ProcessOptions options;
    options.cwd = root.file("run");
    ProcessResult r = runProcess({"bash", "-c", "ulimit -f 100; trap '' XFSZ; exec \"$0\"", sfx}, options);
    EXPECT_EQ(r.exitStatus, 11) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.err.find("TAVRO: (E11) Disk full, file: b.bin"), std::string::npos) << r.err;
    EXPECT_EQ(listTree(root.file("run")), (Tree{"a.txt"}));
    EXPECT_EQ(readFile(root.file("run/a.txt")), "small\n");
}

// Ctrl-C or Ctrl-\ typed while an entry is written. The entry's name in the target is a FIFO of which the
// test reads only the first bytes: the program is then in the middle of writing that entry, however fast the
// machine, when the key is typed, since the entry is larger than any pipe holds.
TEST(ExtractBreak, WhileAnEntryIsWrittenItsPartialFileIsRemovedAndEarlierFilesStay) {
    TempDir root;
    fs::create_directories(root.file("tree"));
    writeFile(root.file("tree/a.txt"), "small\n");
    std::string big(4 * 1024 * 1024, '\0');
    LargeFileBytes(big.size()).fill(big.data(), big.size());
    writeFile(root.file("tree/big.bin"), big);
    std::string sfx = root.file("break.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root.file("tree"), {"-0", "a.txt", "big.bin"}, sfx));
    for (const char* key : {"\x03", "\x1c"}) {
        SCOPED_TRACE(visible(key));
        std::string run = root.file("run");
        fs::remove_all(run);
        fs::create_directories(run);
        // The entry goes, by the name typed at the overwrite question, into a FIFO, which holds it up
        // halfway: a FIFO at the entry's own path would be replaced, never opened.
        writeFile(run + "/big.bin", "old\n");
        std::string output = run + "/pipe";
        ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0);
        int fifo = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        std::string received;
        auto entryDataArrived = [&] {
            char buffer[4096];
            ssize_t n = ::read(fifo, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
            return !received.empty();
        };
        PtyOptions options;
        options.cwd = run;
        PtyResult r = runInPty({sfx},
                               {{"<Esc>)? ", "r"},
                                {"New filename? ", "pipe\r"},
                                {"<Esc>)? ", "y"},
                                // Standard output is a pipe, where the status line waits in its block
                                // until the run ends: the entry's data in the FIFO says it is being written.
                                {"", key, 0, false, entryDataArrived}},
                               options);
        ::close(fifo);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 255) << visible(r.err);
        EXPECT_NE(r.err.find("TAVRO: (E255) User pressed control-c or control-break\r\n"), std::string::npos)
            << visible(r.err);
        EXPECT_TRUE(r.out.ends_with("Extracting: pipe  ")) << visible(r.out);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received, big.substr(0, received.size()));
        EXPECT_EQ(listTree(run), (Tree{"a.txt", "big.bin"}));
        EXPECT_EQ(readFile(run + "/a.txt"), "small\n");
    }
}

// Modes that keep a user out: root ignores them, so as root the stub runs as nobody, and a folder that
// everyone may write (0777) stands beside one that nobody may (0555).
class UnprivilegedRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "as root, the unprivileged runs need setpriv";
        ::chmod(root_.path().c_str(), 0755);
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries({unixEntry("d/", "", 040755), unixEntry("d/f.txt", "new f\n", 0100644),
                                                unixEntry("top.txt", "new top\n", 0100644)},
                                               sfx()));
        ::chmod(sfx().c_str(), 0755);
    }
    std::string sfx() const { return root_.file("t.sfx"); }
    std::string folder(const std::string& rel, mode_t mode) const {
        fs::create_directories(root_.file(rel));
        ::chmod(root_.file(rel).c_str(), mode);
        return root_.file(rel);
    }
    std::vector<std::string> command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv;
        if (::geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.push_back(sfx());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    ProcessResult runAs(const std::vector<std::string>& arguments, const std::string& cwd) const {
        return runProcess(command(arguments), {.cwd = cwd, .timeoutSeconds = 60});
    }

    TempDir root_;
};

// A target directory that refuses the run ends it at once, before any status line, with E17 and the
// system's reason: not a W1 per entry and then E9.
TEST_F(UnprivilegedRun, ATargetThatRefusesTheRunEndsItOnceWithTheReason) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* cwd;
        std::string detail;
    } cases[] = {
        {"flat, into the current directory", {}, "flat", "./ (Permission denied)"},
        {"the tree, into a named target", {"-directories", "named/"}, "", "named/ (Permission denied)"},
        {"a target to make below a folder that refuses it",
         {"-directories", "refusing/new/"},
         "",
         "refusing/new/ (Permission denied)"},
    };
    folder("flat", 0555);
    folder("named", 0555);
    folder("refusing", 0555);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = runAs(c.arguments, root_.file(c.cwd));
        EXPECT_EQ(r.exitStatus, 17) << r.out << r.err;
        EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E17) Cannot write to the target directory: " + c.detail + "\r\n");
        EXPECT_EQ(r.out.find("Extracting: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Inflating: "), std::string::npos) << r.out;
    }
    EXPECT_EQ(listTree(root_.file("flat")), Tree{});
    EXPECT_EQ(listTree(root_.file("named")), Tree{});
    EXPECT_EQ(listTree(root_.file("refusing")), Tree{});
}

// A folder below the target that refuses one entry costs that entry alone, and W1 says why.
TEST_F(UnprivilegedRun, AFolderThatRefusesAnEntryNamesTheReason) {
    const std::string target = folder("target", 0777);
    folder("target/d", 0555);
    ProcessResult r = runAs({"-directories", "-overwrite=all"}, target);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "TAVRO: (W1) Warning! can't create: d/f.txt (Permission denied)\r\n");
    EXPECT_EQ(readFile(target + "/top.txt"), "new top\n");
    EXPECT_EQ(listTree(target), (Tree{"d/", "top.txt"}));
}

// A read-only file in a folder the user may write is replaced after Y, A or OVERWRITE=ALL, as tar and unzip
// replace it: removed and made again, with the entry's mode.
TEST_F(UnprivilegedRun, AReadOnlyFileIsReplacedWhenOverwritingIsAllowed) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* key;  // the answer to the question; none: no question
        int exitStatus;   // an overwrite question counts as a warning
    } cases[] = {
        {"OVERWRITE=ALL", {"-overwrite=all"}, nullptr, 0},
        {"Y", {}, "y", 1},
        {"A", {}, "a", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = folder("replace" + std::to_string(++n), 0777);
        writeFile(target + "/top.txt", "old top\n");
        ::chmod((target + "/top.txt").c_str(), 0444);
        int status = -1;
        std::string err;
        if (c.key) {
            PtyOptions options;
            options.cwd = target;
            PtyResult r = runInPty(command(c.arguments), {{"<Esc>)? ", c.key}}, options);
            EXPECT_FALSE(r.timedOut);
            status = r.exitStatus;
            err = r.err;
        } else {
            ProcessResult r = runAs(c.arguments, target);
            status = r.exitStatus;
            err = r.err;
        }
        EXPECT_EQ(status, c.exitStatus) << err;
        EXPECT_EQ(err.find("can't create"), std::string::npos) << err;
        EXPECT_EQ(readFile(target + "/top.txt"), "new top\n");
        struct stat st {};
        ASSERT_EQ(::lstat((target + "/top.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

}  // namespace
