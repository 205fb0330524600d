// tavro-mksfx packing a folder itself: the tree extracts as it was, the bytes do not depend on the run or the
// number of threads, every builder option works with the folder form, the made file run with no option
// installs the folder, and what cannot be packed, or would not be made as it is, is refused without leaving
// a file behind.
#include "extract/sfx_fixture.h"
#include "format/integrity_record.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include "extractable_names.h"
#include "format/config_block.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Text, binary (random-looking, so it is stored), empty and executable files, a read-only one, empty
// directories, names with spaces and non-ASCII letters, old and recent times.
std::string makeTree(const TempDir& dir) {
    std::string root = dir.directory("tree");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of some text\n";
    std::string binary(70000, '\0');
    std::uint32_t x = 12345;
    for (char& c : binary) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    writeFile(root + "/text.txt", text);
    writeFile(root + "/binary.bin", binary);
    writeFile(root + "/empty", "");
    writeFile(root + "/run me.sh", "#!/bin/sh\necho hi\n");
    ::chmod((root + "/run me.sh").c_str(), 0755);
    writeFile(root + "/read-only.txt", "keep\n");
    ::chmod((root + "/read-only.txt").c_str(), 0444);
    fs::create_directories(root + "/empty dir");
    fs::create_directories(root + "/deep/er/still empty");
    fs::create_directories(root + "/Grüße/日本");
    writeFile(root + "/Grüße/日本/ファイル.txt", "utf-8\n");
    writeFile(root + "/deep/er/file", text.substr(0, 999));
    setTimes(root + "/text.txt", 981173106);                  // 2001
    setTimes(root + "/binary.bin", 315532800);                // the first DOS second
    setTimes(root + "/Grüße/日本/ファイル.txt", 1700000001);  // an odd second, which DOS cannot hold
    return root;
}

struct FileFacts {
    std::string bytes;
    unsigned mode = 0;
    time_t modified = 0;
};

FileFacts facts(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    FileFacts f;
    f.mode = st.st_mode & 07777;
    f.modified = st.st_mtime;
    if (S_ISREG(st.st_mode)) f.bytes = readFile(path);
    return f;
}

TEST(MksfxFolder, ExtractsToTheSameTreeAtEveryLevel) {
    TempDir dir;
    std::string tree = makeTree(dir);
    for (const char* level : {"0", "1", "6", "9", "12"}) {
        SCOPED_TRACE(std::string("--level ") + level);
        std::string out = std::string("out") + level;
        ProcessResult made = runMksfx({"--level", level, "tree", out}, {.cwd = dir.path()});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult tested = runProcess({"unzip", "-t", out}, {.cwd = dir.path()});
        EXPECT_EQ(tested.exitStatus, 0) << tested.out << tested.err;

        std::string target = dir.directory(out + ".x");
        ProcessResult run = runSfx(dir.file(out), {"-dir", target + "/", "-times=modify"}, dir.path());
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        ASSERT_EQ(listTree(target), listTree(tree));
        for (const std::string& name : listTree(tree)) {
            if (name.ends_with("/")) continue;
            FileFacts want = facts(tree + "/" + name), got = facts(target + "/" + name);
            EXPECT_EQ(got.bytes, want.bytes) << name;
            EXPECT_EQ(got.mode, want.mode) << name;
            EXPECT_EQ(got.modified, want.modified) << name;
        }
        // Entries that deflate would not shrink are stored; at level 0 every one is.
        ProcessResult info = runProcess({"zipinfo", out}, {.cwd = dir.path()});
        for (const std::string& line : {std::string(" binary.bin"), std::string(" text.txt")}) {
            std::size_t at = info.out.find(line);
            ASSERT_NE(at, std::string::npos) << info.out;
            std::string row = info.out.substr(info.out.rfind('\n', at) + 1, at - info.out.rfind('\n', at));
            bool stored = row.find(" stor ") != std::string::npos;
            EXPECT_EQ(stored, line == " binary.bin" || std::string(level) == "0") << row;
        }
    }
    // Past libdeflate's last level.
    ProcessResult refused = runMksfx({"--level", "13", "tree", "out13"}, {.cwd = dir.path()});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("--level needs a number from 0 to 12"), std::string::npos) << refused.err;
}

TEST(MksfxFolder, SameFolderGivesTheSameBytesWhateverTheThreadsAndRun) {
    TempDir dir;
    std::string tree = makeTree(dir);
    fs::create_directories(tree + "/many");
    for (int i = 0; i < 40; ++i)
        writeFile(tree + "/many/" + std::to_string(i), std::string(1000 + 97 * i, 'a' + i % 26));
    ASSERT_EQ(runMksfx({"tree", "first"}, {.cwd = dir.path()}).exitStatus, 0);
    ASSERT_EQ(runMksfx({"tree", "again"}, {.cwd = dir.path()}).exitStatus, 0);
    ASSERT_EQ(runMksfx({"--threads", "1", "tree", "one"}, {.cwd = dir.path()}).exitStatus, 0);
    ASSERT_EQ(runMksfx({"--threads", "2", "tree", "two"}, {.cwd = dir.path()}).exitStatus, 0);
    ASSERT_EQ(runMksfx({"--threads", "7", "tree", "seven"}, {.cwd = dir.path()}).exitStatus, 0);
    std::string first = readFile(dir.file("first"));
    for (const char* other : {"again", "one", "two", "seven"}) EXPECT_TRUE(readFile(dir.file(other)) == first) << other;

    // A fixed time, by option or by SOURCE_DATE_EPOCH, gives the same bytes after the files' times change,
    // and in any time zone.
    ASSERT_EQ(
        runMksfx({"--mtime", "1234567890", "tree", "fixed"}, {.cwd = dir.path(), .env = {{"TZ", "UTC"}}}).exitStatus,
        0);
    setTimes(tree + "/text.txt", 1);
    ProcessResult epoch = runMksfx(
        {"tree", "epoch"}, {.cwd = dir.path(), .env = {{"SOURCE_DATE_EPOCH", "1234567890"}, {"TZ", "Asia/Tokyo"}}});
    ASSERT_EQ(epoch.exitStatus, 0) << epoch.err;
    EXPECT_TRUE(readFile(dir.file("fixed")) == readFile(dir.file("epoch")));
    std::string target = dir.directory("x");
    ASSERT_EQ(runSfx(dir.file("epoch"), {"-dir", target + "/", "-times=modify"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(facts(target + "/text.txt").modified, 1234567890);
}

TEST(MksfxFolder, EveryBuilderOptionWorksWithAFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> runArguments;
        std::string shows;                // in what the run prints
        std::vector<std::string> beside;  // other files beside the output after the run
        bool block = true;                // writes a configuration block
    };
    const std::string splitAfterStub = std::to_string(fs::file_size(stubUnderTest()) / 1024 + 8) + "k";
    const Case cases[] = {
        {"error log", {"--error-log"}, {"-dir", "x/"}, "Inflating: x/text.txt", {"tverrlog.txt", "x/deep/er/file"}},
        {"texts", {"--text", "1=A title"}, {"-test"}, "", {}},
        {"earlier form", {"--earlier-form", "--error-log"}, {"-test"}, "", {}},
        {"authenticity",
         {"--authenticity", "ACME 1.0", "--authenticity-note", "note", "--serial", "12345"},
         {"-test"},
         "Authenticity verified, serial",
         {},
         false},
        // Part 1 holds the stub and a few KB more; the tree's 70 KB of noise go on into the next parts.
        {"split", {"--split", splitAfterStub}, {"-test"}, "text.txt", {"out.zip"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.block && !zipfx::stubHasRoomForABlock()) continue;  // the sanitizer build's stub is too long
        TempDir dir;
        makeTree(dir);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"tree", "out"});
        ProcessResult made = runMksfx(args, {.cwd = dir.path()});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult run = runSfx(dir.file("out"), c.runArguments, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
        for (const std::string& file : c.beside) EXPECT_TRUE(fileExists(dir.file(file))) << file;
    }
}

// Runs the builder unable to read what its permissions forbid, even as root.
std::vector<std::string> withoutOverride(std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    return argv;
}

TEST(MksfxFolder, RefusesWhatItCannotPackAndLeavesNothing) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& tree);
        std::string output;  // relative to the test directory
        std::string named;   // what the message names
        std::string says;
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& t) { fs::create_symlink("text.txt", t + "/link"); }, "out", "tree/link",
         "symbolic link"},
        {"link to a directory", [](const std::string& t) { fs::create_directory_symlink("deep", t + "/dlink"); }, "out",
         "tree/dlink", "symbolic link"},
        {"special file", [](const std::string& t) { ASSERT_EQ(::mkfifo((t + "/fifo").c_str(), 0644), 0); }, "out",
         "tree/fifo", "special file"},
        {"unreadable file", [](const std::string& t) { ::chmod((t + "/text.txt").c_str(), 0); }, "out", "tree/text.txt",
         "cannot be read"},
        {"unreadable directory", [](const std::string& t) { ::chmod((t + "/deep").c_str(), 0); }, "out", "tree/deep",
         "cannot be read"},
        {"output inside", [](const std::string&) {}, "tree/deep/out", "tree/deep/out", "inside the folder"},
        {"name too long",
         [](const std::string& t) {
             fs::create_directories(t + "/" + std::string(200, 'd') + "/" + std::string(60, 'f'));
         },
         "out", std::string(60, 'f'), "longer than 259 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string tree = makeTree(dir);
        c.prepare(tree);
        std::string scratch = dir.directory("scratch");
        std::vector<std::string> before = listTree(dir.path());
        ProcessResult made = runProcess(withoutOverride(mksfxArgv({"tree", c.output})),
                                        {.cwd = dir.path(), .env = {{"TMPDIR", scratch}}});
        EXPECT_EQ(made.exitStatus, 1) << made.err;
        EXPECT_NE(made.err.find(c.named), std::string::npos) << made.err;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1) << made.err;
        ::chmod((tree + "/deep").c_str(), 0755);
        EXPECT_EQ(listTree(dir.path()), before);
    }
}

// A folder named app: nested and empty directories, an executable, a non-ASCII name, known times set by
// touch -d, as a user would prepare it.
std::string makeApp(const TempDir& dir, const std::string& name = "app") {
    std::string root = dir.directory(name);
    fs::create_directories(root + "/lib/plugins");
    fs::create_directories(root + "/var/empty");
    writeFile(root + "/bin-run", "#!/bin/sh\necho ran\n");
    ::chmod((root + "/bin-run").c_str(), 0750);
    writeFile(root + "/lib/plugins/Größe.txt", "size\n");
    writeFile(root + "/README", "read me\n");
    zipfx::mustRun({"touch", "-h", "-d", "2001-02-03 04:05:06 UTC", root + "/README", root + "/bin-run"});
    zipfx::mustRun({"touch", "-h", "-d", "1999-12-31 23:59:59 UTC", root + "/lib/plugins/Größe.txt"});
    return root;
}

// The files of tree found below target with their bytes, modes and modification times, and the same
// directories.
void expectSameTree(const std::string& tree, const std::string& target) {
    ASSERT_EQ(listTree(target), listTree(tree)) << target;
    for (const std::string& name : listTree(tree)) {
        if (name.ends_with("/")) continue;
        FileFacts want = facts(tree + "/" + name), got = facts(target + "/" + name);
        EXPECT_EQ(got.bytes, want.bytes) << name;
        EXPECT_EQ(got.mode, want.mode) << name;
        EXPECT_EQ(got.modified, want.modified) << name;
    }
}

TEST(MksfxFolder, MadeFileRunWithNoOptionInstallsTheFolder) {
    if (!zipfx::stubHasRoomForABlock()) GTEST_SKIP() << "the stub under test is too long for a configuration block";
    TempDir dir;
    const std::string tree = makeApp(dir);
    ProcessResult made = runMksfx({"--quiet", "app", "app-setup"}, {.cwd = dir.path()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string empty = dir.directory("empty");
    ProcessResult run = runSfx(dir.file("app-setup"), {}, empty);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(listTree(empty).front(), "app/");
    expectSameTree(tree, empty + "/app");
    EXPECT_EQ(facts(empty + "/app/README").modified, 981173106);
}

// Where the tree lands after a run, and what the builder stored for it, with each way of choosing the
// stored options.
TEST(MksfxFolder, StoredOptionsChooseWhereTheTreeLands) {
    if (!zipfx::stubHasRoomForABlock()) GTEST_SKIP() << "the stub under test is too long for a configuration block";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> runArguments;
        std::string lands;   // the folder below the run's directory that holds the tree; "." the directory
        std::string stored;  // what --list shows of the block
    };
    const Case cases[] = {
        {"defaults", {}, {}, "app", "  default options: -directories -times=modify app/\n"},
        {"--target",
         {"--target", "my app"},
         {},
         "my app",
         "  default options: -directories -times=modify \"my app/\"\n"},
        {"--target a path below",
         {"--target", "opt/app/"},
         {},
         "opt/app",
         "  default options: -directories -times=modify opt/app/\n"},
        {"--target .", {"--target", "."}, {}, ".", "  default options: -directories -times=modify\n"},
        {"the run's target replaces the stored one",
         {},
         {"elsewhere/"},
         "elsewhere",
         "  default options: -directories -times=modify app/\n"},
        {"explicit --default-options replace the defaults",
         {"--default-options", "-dir other/ -times=modify"},
         {},
         "other",
         "  default options: -dir other/ -times=modify\n"},
        {"--no-default-options",
         {"--no-default-options"},
         {"-directories", "-times=modify"},
         ".",
         "flags 0x0000\n  integrity record: 40 bytes (shown below)\nintegrity record: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string tree = makeApp(dir);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"app", "out"});
        ProcessResult made = runMksfx(args, {.cwd = dir.path()});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", dir.file("out")});
        EXPECT_NE(list.out.find(c.stored), std::string::npos) << list.out;
        const std::string run = dir.directory("run");
        ProcessResult ran = runSfx(dir.file("out"), c.runArguments, run);
        ASSERT_EQ(ran.exitStatus, 0) << ran.out << ran.err;
        expectSameTree(tree, c.lands == "." ? run : run + "/" + c.lands);
        if (c.lands != "app") {
            EXPECT_FALSE(fileExists(run + "/app"));
        }
    }
}

TEST(MksfxFolder, StoredOptionsMakeTheLinksPackedAsLinks) {
    if (!zipfx::stubHasRoomForABlock()) GTEST_SKIP() << "the stub under test is too long for a configuration block";
    TempDir dir;
    const std::string tree = makeApp(dir);
    fs::create_symlink("lib/plugins/Größe.txt", tree + "/size");
    fs::create_directory_symlink("../lib", tree + "/var/lib");
    ProcessResult made = runMksfx({"--links", "app", "out"}, {.cwd = dir.path()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", dir.file("out")});
    EXPECT_NE(list.out.find("  default options: -directories -times=modify -links app/\n"), std::string::npos)
        << list.out;
    const std::string run = dir.directory("run");
    ProcessResult ran = runSfx(dir.file("out"), {}, run);
    ASSERT_EQ(ran.exitStatus, 0) << ran.out << ran.err;
    EXPECT_EQ(fs::read_symlink(run + "/app/size"), "lib/plugins/Größe.txt");
    EXPECT_EQ(fs::read_symlink(run + "/app/var/lib"), "../lib");
    EXPECT_EQ(readFile(run + "/app/var/lib/plugins/Größe.txt"), "size\n");
}

// Names the extractor would refuse, rename or ask about, links a run with -links would refuse, and
// targets the program would not take safely: one line naming the item and the reason, and nothing left.
TEST(MksfxFolder, RefusesWhatARunWouldNotMakeAsItIs) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& tree);
        std::vector<std::string> options;
        std::string named;  // what the message names
        std::string says;
    };
    const Case cases[] = {
        {"':'", [](const std::string& t) { writeFile(t + "/lib/a:b", "x"); }, {}, "app/lib/a:b", "holds ':'"},
        {"'\\'", [](const std::string& t) { writeFile(t + "/lib/a\\b", "x"); }, {}, "app/lib/a\\b", "holds '\\'"},
        {"'\"'", [](const std::string& t) { writeFile(t + "/lib/a\"b", "x"); }, {}, "app/lib/a\"b", "holds '\"'"},
        {"'*'", [](const std::string& t) { writeFile(t + "/a*b", "x"); }, {}, "app/a*b", "holds '*'"},
        {"'<'", [](const std::string& t) { writeFile(t + "/a<b", "x"); }, {}, "app/a<b", "holds '<'"},
        {"'>'", [](const std::string& t) { writeFile(t + "/a>b", "x"); }, {}, "app/a>b", "holds '>'"},
        {"'?'", [](const std::string& t) { writeFile(t + "/a?b", "x"); }, {}, "app/a?b", "holds '?'"},
        {"'|'", [](const std::string& t) { writeFile(t + "/a|b", "x"); }, {}, "app/a|b", "holds '|'"},
        {"a directory's name",
         [](const std::string& t) { fs::create_directory(t + "/dir?"); },
         {},
         "app/dir?",
         "holds '?'"},
        {"a control character, shown escaped",
         [](const std::string& t) { writeFile(t + "/a\x1b[2Jb", "x"); },
         {},
         "app/a\\x1B[2Jb",
         "control character \\x1B"},
        {"a link's name",
         [](const std::string& t) { fs::create_symlink("README", t + "/l:k"); },
         {"--links"},
         "app/l:k",
         "holds ':'"},
        {"an absolute link",
         [](const std::string& t) { fs::create_symlink("/etc/passwd", t + "/abs"); },
         {"--links"},
         "app/abs",
         "absolute path /etc/passwd"},
        {"a link out of the folder",
         [](const std::string& t) { fs::create_symlink("../../x", t + "/lib/out"); },
         {"--links"},
         "app/lib/out",
         "points to ../../x, out of the folder"},
        {"a link through another link",
         [](const std::string& t) {
             fs::create_directory_symlink("lib", t + "/a");
             fs::create_symlink("a/plugins/Größe.txt", t + "/b");
         },
         {"--links"},
         "app/b",
         "through the link a"},
        {"an absolute target",
         [](const std::string&) {},
         {"--target", "/opt/app"},
         "--target /opt/app",
         "absolute target"},
        {"a target stepping out",
         [](const std::string&) {},
         {"--target", "x/../../y"},
         "--target x/../../y",
         "steps above"},
        {"a target read as an option",
         [](const std::string&) {},
         {"--target", "-dir"},
         "--target -dir",
         "for an option"},
        {"a target read as a list file",
         [](const std::string&) {},
         {"--target", "@list"},
         "--target @list",
         "for a list file"},
        {"a target with a control character",
         [](const std::string&) {},
         {"--target", "a\tb"},
         "--target a\\x09b",
         "control character"},
        {"a target too long",
         [](const std::string&) {},
         {"--target", std::string(240, 't')},
         std::string(240, 't'),
         "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string tree = makeApp(dir);
        c.prepare(tree);
        const std::string scratch = dir.directory("scratch");
        // A stand-in stub with room for a block whatever the build: nothing runs the file.
        dir.write("stub", "a stub\nVersion 2.52\n");
        const std::vector<std::string> before = listTree(dir.path());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--stub", "stub", "app", "out"});
        ProcessResult made = runProcess(mksfxArgv(args), {.cwd = dir.path(), .env = {{"TMPDIR", scratch}}});
        EXPECT_EQ(made.exitStatus, 1) << made.err;
        EXPECT_NE(made.err.find(c.named), std::string::npos) << made.err;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1) << made.err;
        EXPECT_EQ(made.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(listTree(dir.path()), before);
    }
}

// The link rules of a run with -links, read from the builder's side: what is refused, and (as much) what
// is not, since a link refused by mistake would make a folder impossible to pack.
TEST(MksfxFolder, LinkTargetsAreJudgedAsARunJudgesThem) {
    const std::set<std::string> links = {"l", "sub/l", "sub/ok"};
    struct Case {
        std::string link;
        std::string target;
        bool refused;
    };
    const Case cases[] = {
        {"x", "README", false},
        {"x", "./sub/../README", false},
        {"sub/x", "../README", false},
        {"sub/deep/x", "../../sub/file", false},
        {"x", "l", false},  // a link to a link is made: nothing is followed on the way
        {"sub/x", "ok", false},
        {"x", "sub/ok", false},
        {"x", "", true},
        {"x", "/etc", true},
        {"x", "..", true},
        {"sub/x", "../../README", true},
        {"x", "a/../../b", true},
        {"x", "l/file", true},       // through the link l
        {"x", "l/../README", true},  // l is passed through before '..' comes back
        {"sub/x", "l/", true},
        {"x", std::string(260, 'n'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.target);
        EXPECT_EQ(!mksfx::linkRefusal(c.link, c.target, links).empty(), c.refused);
    }
}

TEST(MksfxFolder, StoredOptionChoicesThatDoNotGoTogetherAreRefused) {
    TempDir dir;
    makeApp(dir);
    // A stub too long for a block (a sanitizer build's) has no room for the defaults: refused before any
    // packing, with the way out named.
    dir.write("long-stub", std::string((CONFIG_SCAN_RECORDS - 1) * CONFIG_RECORD_SIZE, 's'));
    ProcessResult tooLong = runProcess({TAVRO_MKSFX_PATH, "--stub", "long-stub", "app", "out"}, {.cwd = dir.path()});
    EXPECT_EQ(tooLong.exitStatus, 1);
    EXPECT_NE(tooLong.err.find("long-stub: the stub is 1199988 bytes, too long for the configuration block"),
              std::string::npos)
        << tooLong.err;
    EXPECT_NE(tooLong.err.find("(--no-default-options stores none)"), std::string::npos) << tooLong.err;
    EXPECT_FALSE(fileExists(dir.file("out")));
    ASSERT_EQ(
        runProcess({TAVRO_MKSFX_PATH, "--stub", "long-stub", "--no-default-options", "app", "out"}, {.cwd = dir.path()})
            .exitStatus,
        0);
    ::unlink(dir.file("out").c_str());
    zipfx::mustRun({"zip", "-q", "-r", "app.zip", "app"}, {.cwd = dir.path()});
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--target", "x", "app.zip", "out"}, "--target belongs to packing a folder"},
        {{"--target", "x", "--no-default-options", "app", "out"}, "refuses --target and --default-options"},
        {{"--default-options", "-o", "--no-default-options", "app", "out"}, "refuses --target and --default-options"},
        {{"--target", "x", "--default-options", "-o", "app", "out"}, "write the target among its words"},
        {{"--target", "", "app", "out"}, "--target needs a folder name"},
        {{"--run-unattended", "app", "out"}, "--run-unattended needs --run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ProcessResult made = runMksfx(c.args, {.cwd = dir.path()});
        EXPECT_EQ(made.exitStatus, 2) << made.err;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
    // The archive form stores nothing unless asked, and --no-default-options says the same of it.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"app.zip", "plain"}, {"--no-default-options", "app.zip", "none"}}) {
        ASSERT_EQ(runMksfx(args, {.cwd = dir.path()}).exitStatus, 0);
        ProcessResult list = runProcess({TAVRO_MKSFX_PATH, "--list", dir.file(args.back())});
        // A block of the integrity item alone, where the stub has room for one.
        const std::string nothingStored = zipfx::stubHasRoomForABlock()
                                              ? "flags 0x0000\n  integrity record: 40 bytes (shown below)\n"
                                              : "configuration block: none\n";
        EXPECT_NE(list.out.find(nothingStored), std::string::npos) << list.out;
    }
}

// 70,000 files and their directory: more entries than the end record can count, so the archive gets Zip64
// end records, which unzip follows.
TEST(MksfxFolder, PacksMoreEntriesThanTheEndRecordCounts) {
    using namespace zip_format;
    TempDir dir;
    dir.directory("tree");
    std::string many = dir.directory("tree/many");
    for (int i = 0; i < 70000; ++i) {
        int fd = ::open((many + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    ProcessResult made = runMksfx({"tree", "out"}, {.cwd = dir.path()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string zip = readFile(dir.file("out"));
    // The integrity record's seal ends the comment, where the stub has room for the record's block.
    const bool sealed = zipfx::stubHasRoomForABlock();
    const std::size_t end = zip.size() - END_RECORD_SIZE - (sealed ? sealedTailSize(false) : 0);
    EXPECT_EQ(zipfx::le(zip, end + END_ENTRIES, 2), ZIP64_MARK_16);
    EXPECT_EQ(zipfx::le(zip, end - ZIP64_LOCATOR_SIZE, 4), zipSignature(ZIP64_LOCATOR_KIND));
    ProcessResult test = runProcess({"unzip", "-t", dir.file("out")});
    EXPECT_EQ(test.exitStatus, 0) << test.err;
    // unzip shows the archive comment, which holds the seal on a line of its own after an empty one.
    EXPECT_EQ(std::count(test.out.begin(), test.out.end(), '\n'), 70001 + 2 + (sealed ? 2 : 0))
        << test.out.substr(0, 300);
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos);
}

TEST(MksfxFolder, LinksAreFollowedOrPackedAsLinks) {
    struct Case {
        const char* option;
        bool madeAsLinks;  // --links packs the links, and a run with -links makes them again
    };
    for (const Case& c : {Case{"--follow", false}, Case{"--links", true}}) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        std::string tree = makeTree(dir);
        fs::create_symlink("text.txt", tree + "/link");
        fs::create_directory_symlink("deep", tree + "/dlink");
        ProcessResult made = runMksfx({c.option, "tree", "out"}, {.cwd = dir.path()});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        std::string target = dir.directory("x");
        std::vector<std::string> run = {"-dir", target + "/"};
        if (c.madeAsLinks) run.insert(run.begin(), "-links");
        ASSERT_EQ(runSfx(dir.file("out"), run, dir.path()).exitStatus, 0);
        EXPECT_EQ(fs::is_symlink(target + "/link"), c.madeAsLinks);
        EXPECT_EQ(fs::is_symlink(target + "/dlink"), c.madeAsLinks);
        if (c.madeAsLinks) {
            EXPECT_EQ(fs::read_symlink(target + "/link"), "text.txt");
            EXPECT_EQ(fs::read_symlink(target + "/dlink"), "deep");
        }
        EXPECT_EQ(readFile(target + "/link"), readFile(tree + "/text.txt"));
        EXPECT_EQ(readFile(target + "/dlink/er/file"), readFile(tree + "/deep/er/file"));
        EXPECT_TRUE(fs::is_directory(target + "/dlink/er/still empty"));
    }
    // --follow and --links cannot both say what a link is.
    TempDir dir;
    makeTree(dir);
    EXPECT_EQ(runMksfx({"--links", "--follow", "tree", "out"}, {.cwd = dir.path()}).exitStatus, 2);
}

TEST(MksfxFolder, ShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
    TempDir dir;
    makeTree(dir);
    PtyOptions terminal;
    terminal.cwd = dir.path();
    terminal.captureStderr = false;
    PtyResult shown = runInPty(mksfxArgv({"tree", "shown"}), {}, terminal);
    ASSERT_EQ(shown.exitStatus, 0) << visible(shown.terminal);
    // The last state of the line: every entry and byte done (the tree holds 7 files and 6 directories).
    EXPECT_NE(shown.terminal.find("packing: 13 of 13 entries,"), std::string::npos) << visible(shown.terminal);
    EXPECT_NE(shown.terminal.find(" MiB/s"), std::string::npos) << visible(shown.terminal);

    PtyResult quiet = runInPty(mksfxArgv({"--quiet", "tree", "quiet"}), {}, terminal);
    ASSERT_EQ(quiet.exitStatus, 0) << visible(quiet.terminal);
    EXPECT_EQ(quiet.terminal.find("packing"), std::string::npos) << visible(quiet.terminal);

    ProcessResult piped = runProcess(mksfxArgv({"tree", "piped"}), {.cwd = dir.path()});
    ASSERT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(readFile(dir.file("shown")) == readFile(dir.file("piped")));
}

}  // namespace
