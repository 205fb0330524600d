// tavro-mksfx --list: what a self-extracting file made with each builder option shows.
#include "support/config_block_writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Runs the builder at TAVRO_MKSFX_PATH with `args` appended, in `cwd`, so relative names such as
// "tree", "stub" and "out" resolve inside the test's temporary directory.
ProcessResult mksfx(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAVRO_MKSFX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {.cwd = cwd});
}

// Builds a self-extracting file from the same small tree once per case, with that case's options,
// then lists it and checks that each `shows` string appears in the listing and each `showsNot`
// string does not.
TEST(MksfxList, ShowsWhatEachBuilderOptionPutIn) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> shows;
        std::vector<std::string> showsNot;
    };
    // Expected listing lines for the tree's three entries, checked in every case but split. The
    // time is the one given by --mtime 1234567890. The -rwxr-x--- mode comes from the chmod 0750
    // below. The script's line is cut around its compressed size, which is left unchecked, while
    // 2,690 is its full length.
    const std::vector<std::string> entries = {
        "          11           11 stored    2009-02-13 23:31:30 -rw-r--r-- a.txt\n",
        "           0            0 stored    2009-02-13 23:31:30 drwxr-xr-x dir/\n", "       2,690 ",
        " deflate   2009-02-13 23:31:30 -rwxr-x--- dir/run me.sh\n", " 3 entries\n"};
    // The flag names come from the listing itself: 0x0040 shows as "run a program", 0x0020 as
    // "error log", and 0x8000 adds "run unattended".
    const Case cases[] = {
        {"plain: a folder's default options",
         {},
         {"stub: version 2.52", "flags 0x0000\n  default options: -directories -times=modify tree/\n"},
         {"authenticity", "split set"}},
        {"no default options",
         {"--no-default-options"},
         {"flags 0x0000\n  integrity record: 40 bytes (shown below)\nintegrity record: "},
         {"default options"}},
        {"run unattended",
         {"--run-unattended", "--run", "%0run me.sh"},
         {"flags 0x8040 (run a program, run unattended)\n", "  text 2 (program to run): %0run me.sh\n"},
         {}},
        {"run and error log",
         {"--run", "%0run me.sh", "--error-log"},
         {"flags 0x0060 (error log, run a program)\n", "  text 2 (program to run): %0run me.sh\n"},
         {}},
        {"texts and flags, earlier form",
         {"--earlier-form", "--text", "1=A title", "--text", "6=six", "--flags", "0x100"},
         {"earlier form, flags 0x0100 (text 3)\n", "  text 1: A title\n", "  text 6: six\n"},
         {}},
        {"default options",
         {"--default-options", "-dir myapp/ -overwrite=never"},
         {"  default options: -dir myapp/ -overwrite=never\n"},
         {"text 20308"}},
        {"a control character is shown escaped", {"--text", "1=a\x1b[2Jb"}, {"  text 1: a\\x1B[2Jb\n"}, {}},
        {"authenticity",
         {"--authenticity", "ACME Tools 4.2", "--authenticity-note", "Support: help@example.com", "--serial", "12345"},
         {"authenticity: serial 12345 (AAM345), text: ACME Tools 4.2\n", "  note: Support: help@example.com\n"},
         {}},
        {"split", {"--split", "64k"}, {"split set: 2 parts\n", "  part 1: out (", "  part 2: out.zip ("}, {}},
    };
    // Each case gets a fresh TempDir, so no output or stub from an earlier case can reach the next
    // listing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.directory("tree");
        dir.directory("tree/dir");
        dir.write("tree/a.txt", "hello world");
        std::string script;
        // 200 lines of "echo line N": ten of 12 bytes, ninety of 13 and a hundred of 14 make 120 +
        // 1,170 + 1,400 = 2,690 bytes, the size the entries line expects.
        for (int i = 0; i < 200; ++i) script += "echo line " + std::to_string(i) + "\n";
        dir.write("tree/dir/run me.sh", script);
        ::chmod(dir.file("tree/dir/run me.sh").c_str(), 0750);
        // Built for every case but written only for split. A fixed seed makes the 70,000 bytes the
        // same on each run, and the top byte of each generator state keeps them hard to shrink.
        std::string noise(70000, '\0');
        std::uint32_t x = 1;
        for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        // Only the split set needs data that does not fit one part; it is packed separately.
        std::vector<std::string> args = c.options;
        // The split case is picked by its name, so renaming that case would drop the extra file
        // and break its two-part expectation.
        if (std::string(c.name) == "split") dir.write("tree/zz", noise);
        // A stand-in stub: nothing runs it, and a sanitizer build's stub is too long for a block.
        dir.write("stub", "a stub\nVersion 2.52\n");
        // The fixed --mtime keeps the dates in `entries` constant; stub, tree and out all resolve
        // inside `dir`.
        args.insert(args.end(), {"--stub", "stub", "--mtime", "1234567890", "tree", "out"});
        ProcessResult made = mksfx(dir.path(), args);
        // An ASSERT here returns from the whole test, so the cases after a failing one do not run.
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult list = mksfx(dir.path(), {"--list", "out"});
        ASSERT_EQ(list.exitStatus, 0) << list.err;
        std::vector<std::string> want = c.shows;
        // The split tree also holds zz, so its listing cannot match the three-entry lines.
        if (std::string(c.name) != "split") want.insert(want.end(), entries.begin(), entries.end());
        // Checks are by substring anywhere in the output; a failure prints the wanted text and the
        // whole listing.
        for (const std::string& s : want) EXPECT_NE(list.out.find(s), std::string::npos) << s << "\n" << list.out;
        for (const std::string& s : c.showsNot) EXPECT_EQ(list.out.find(s), std::string::npos) << s << "\n" << list.out;
    }
}

// Builds with the real stub and checks that the listing says how that stub was linked. The static
// stub is tried only when the build defines TAVRO_SFX_STATIC_PATH.
TEST(MksfxList, SaysHowTheStubIsLinked) {
    struct Case {
        const char* stub;
        const char* shows;
    };
    // A vector rather than an array, so the static case can be added under the #ifdef.
    std::vector<Case> cases = {{TAVRO_SFX_PATH, "stub: version 2.52, linked dynamically; "}};
#ifdef TAVRO_SFX_STATIC_PATH
    cases.push_back({TAVRO_SFX_STATIC_PATH, "stub: version 2.52, linked statically; "});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stub);
        TempDir dir;
        dir.directory("tree");
        dir.write("tree/a.txt", "hello world");
        // No block: a sanitizer build's stub has no room for one.
        ProcessResult made = mksfx(dir.path(), {"--stub", c.stub, "--no-default-options", "tree", "out"});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult list = mksfx(dir.path(), {"--list", "out"});
        ASSERT_EQ(list.exitStatus, 0) << list.err;
        EXPECT_NE(list.out.find(c.shows), std::string::npos) << list.out;
    }
}

// Stubs written by hand with records in them: --list shows the block the stub reads, and nothing the stub
// would not read (tests/config/sfx_config_test.cpp holds what the stub reads of each).
TEST(MksfxList, ShowsTheConfigurationBlockAsTheStubReadsIt) {
    using namespace cfgblock;
    // `stub` holds the complete bytes of a hand-made program file, with records placed at the
    // given byte offsets by the cfgblock helpers.
    struct Case {
        const char* name;
        std::string stub;
        std::vector<std::string> shows;
        std::vector<std::string> showsNot;
    };
    // A well-formed record at byte 240 naming "later.sh". Cases that put it after a record that
    // ends the search, or after a damaged one, list "later.sh" in `showsNot` to show that the
    // listing stops at the earlier record.
    const std::string later = recordAt(240, block(0x0040, text(2, "later.sh")));
    // By the expected output, a revision of 0x0015FFFF is still read as the current form, while
    // 0x00130013 ends the search.
    const Case cases[] = {
        {"a record of another revision ends the search before the records after it",
         programFile({{120, recordAt(120, block(0x20, text(1, "other")), 0x00130013)}, {240, later}}),
         {"configuration block: none; the stub's search ends at the record at byte 120, of revision 0x00130013\n"},
         {"other", "later.sh", "text"}},
        {"a damaged block is not read, nor one after it",
         programFile({{120, recordAt(120, block(0x20, text(1, "a") + item(50, 9, "abc")))}, {240, later}}),
         {"configuration block: at byte 120, current form, which the stub does not read: damaged\n"},
         {"later.sh", "text"}},
        {"a NUL inside a text voids the block",
         programFile({{120, recordAt(120, block(0x60, text(2, std::string("ab\0cd", 5))))}}),
         {"read: damaged\n"},
         {"text"}},
        {"another format version",
         programFile({{120, recordAt(120, block(0x60, text(2, "x"), 1))}}),
         {"read: damaged\n"},
         {"text"}},
        {"a block longer than the stub reads",
         programFile({{120, recordAt(120, block(0x20, ""), CURRENT, 2169)}, {240, later}}),
         {"at byte 120, current form, which the stub does not read: longer than the stub reads\n"},
         {"later.sh"}},
        {"earlier form: a NUL ends a text",
         programFile({{120, recordAt(120, block(0x40, earlierText(2, std::string("ab\0cd", 5))), EARLIER)}}),
         {"at byte 120, earlier form, flags 0x0040 (run a program)\n", "  text 2 (program to run): ab\n"},
         {"cd"}},
        {"the revision's high half decides",
         programFile({{120, recordAt(120, block(0x20, text(1, "one")), 0x0015FFFF)}}),
         {"at byte 120, current form, flags 0x0020 (error log)\n", "  text 1: one\n"},
         {}},
        {"what could drive a terminal is shown escaped",
         programFile({{120, recordAt(120, block(0x20, text(1,
                                                           "a\x9B"
                                                           "b\xC2\x9B"
                                                           "c\xC3\xA9")))}}),
         {"  text 1: a\\x9Bb\\xC2\\x9Bc\xC3\xA9\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.directory("tree");
        dir.write("tree/a.txt", "hello world");
        dir.write("stub", c.stub);
        // Only --stub is given, so what the listing reports comes from the hand-made stub's
        // records.
        ProcessResult made = mksfx(dir.path(), {"--stub", "stub", "tree", "out"});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ProcessResult list = mksfx(dir.path(), {"--list", "out"});
        ASSERT_EQ(list.exitStatus, 0) << list.err;
        // Each expected text is searched for on its own; a failure prints it with the full
        // listing.
        for (const std::string& s : c.shows) EXPECT_NE(list.out.find(s), std::string::npos) << s << "\n" << list.out;
        for (const std::string& s : c.showsNot) EXPECT_EQ(list.out.find(s), std::string::npos) << s << "\n" << list.out;
    }
}

// --list is an option like the others: it may stand anywhere among them, and goes with --quiet alone.
TEST(MksfxList, StandsAnywhereAmongTheOptionsAndGoesWithQuietAlone) {
    // Builds once and takes the output of a bare --list as the reference. Each accepted
    // arrangement must then print exactly the same bytes, and each refused one must exit with
    // status 2, say why, and print nothing.
    TempDir dir;
    dir.directory("tree");
    dir.write("tree/a.txt", "hello world");
    dir.write("stub", "a stub\nVersion 2.52\n");
    ASSERT_EQ(mksfx(dir.path(), {"--stub", "stub", "tree", "out"}).exitStatus, 0);
    const std::string alone = mksfx(dir.path(), {"--list", "out"}).out;
    // Guards the reference: an empty or failed listing would let the equality checks below pass
    // trivially.
    ASSERT_NE(alone.find("a.txt\n"), std::string::npos) << alone;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--quiet", "--list", "out"}, {"--list", "out", "--quiet"}, {"--list=out", "--quiet"}}) {
        ProcessResult list = mksfx(dir.path(), args);
        // args[0] tells the three forms apart in a failure message.
        EXPECT_EQ(list.exitStatus, 0) << args[0] << list.err;
        EXPECT_EQ(list.out, alone) << args[0];
    }
    struct Refused {
        std::vector<std::string> args;
        const char* says;
    };
    // Usage errors end with status 2, unlike the status 1 given for a file that cannot be listed.
    for (const Refused& r : {Refused{{"--small", "--list", "out"}, "--list goes with --quiet alone, not with --small"},
                             Refused{{"--list", "out", "other"}, "--list takes one file and no other operand"},
                             Refused{{"--list"}, "--list needs a file name"}}) {
        ProcessResult list = mksfx(dir.path(), r.args);
        EXPECT_EQ(list.exitStatus, 2) << r.says;
        EXPECT_NE(list.err.find(r.says), std::string::npos) << list.err;
        EXPECT_EQ(list.out, "");
    }
}

TEST(MksfxList, RefusesAFileWithoutAnArchive) {
    TempDir dir;
    // 5,000 bytes of 'x' hold no ZIP signature anywhere.
    dir.write("not-sfx", std::string(5000, 'x'));
    ProcessResult list = mksfx(dir.path(), {"--list", "not-sfx"});
    // The file can be read but holds no archive, so this ends with status 1, and the message names
    // the file.
    EXPECT_EQ(list.exitStatus, 1);
    EXPECT_NE(list.err.find("not-sfx: holds no ZIP archive"), std::string::npos) << list.err;
}

}  // namespace
