// Where extraction writes: below the target directory only, whatever the names and links of the archive
// and whatever stands at an entry's path (a link, a FIFO); directories this run did not make keep their
// modes, the ones it made get theirs once they are filled; names that do not fit are never cut.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

// LINK and FILE_MODE are whole Unix st_mode values, file type plus permission bits. unixEntry
// shifts them into the high 16 bits of the external attributes, so a LINK entry is a symbolic link
// whose data is its target text.
constexpr uint32_t LINK = 0120777, FILE_MODE = 0100644;

// Creates the directory and any missing parents, then returns the same path so it can initialise a
// member in place; an existing directory is left as it is.
std::string made(const std::string& directory) {
    fs::create_directories(directory);
    return directory;
}

// lstat reports a link's own mode rather than its target's. Only the permission, set-id and sticky
// bits (07777) are kept. A missing path yields 07777, which matches none of the modes these tests
// expect, so a vanished file fails the comparison.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A target directory inside an outer sandbox that holds a canary file; the outer sandbox's listing apart
// from the target stays as it was.
struct Sandbox {
    // Members are initialised in declaration order, so root exists before target
    // (root/around/target) and canary (root/around/victim, holding "precious") are made inside it.
    TempDir root;
    std::string target = made(root.file("around/target"));
    std::string canary = root.write("around/victim", "precious");

    // rfind(…, 0) is a starts-with test, and listTree gives the target itself as "target/", so it
    // is dropped with its contents; {"target/", "target/a", "victim"} becomes {"victim"}.
    Tree outside() const {
        Tree all = listTree(root.file("around")), rest;
        for (const std::string& path : all)
            if (path.rfind("target/", 0) != 0) rest.push_back(path);
        return rest;
    }
};

TEST(SafePaths, DotAndEmptyComponentsLeadNoLinkOutOfTheTarget) {
    struct Case {
        const char* what;
        std::vector<ZipEntrySpec> entries;
    };
    // "././a" lies directly in the target, so its "../.." climbs to the sandbox root; the second
    // entry "a/around/victim" would then reach the canary through it.
    const Case cases[] = {
        {"each ./ bought one more ..", {unixEntry("././a", "../..", LINK), unixEntry("a/around/victim", "x", LINK)}},
        {"a later link made through an earlier one spelled ./a",
         {unixEntry("./a", "..", LINK), unixEntry("a/victim", "x", LINK)}},
        {"./b to ..", {unixEntry("./b", "..", LINK)}},
        {"x//b to ../..", {unixEntry("x//b", "../..", LINK)}},
        {"x/./b to ../..", {unixEntry("x/./b", "../..", LINK)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sandbox for each case, so one case's leftovers cannot excuse or cause another's
        // result.
        Sandbox box;
        // Taken before the run, so equality afterwards shows nothing was added or removed beside
        // the target.
        const Tree before = box.outside();
        const std::string sfx = box.root.file("esc.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries(c.entries, sfx));
        // -links makes link entries as links, the only way these cases can escape; -overwrite=all
        // keeps the overwrite rule from being the reason a path is left alone.
        ProcessResult r = runSfx(sfx, {"-dir", "-links", "-overwrite=all"}, box.target);
        EXPECT_TRUE(r.exitStatus == 1 || r.exitStatus == 9) << r.exitStatus << r.err;
        EXPECT_NE(r.err.find("(W2)"), std::string::npos) << r.err;
        EXPECT_EQ(box.outside(), before);
        // Checked without following, because a canary replaced by a link is a failure even if its
        // text could still be read.
        EXPECT_FALSE(fs::is_symlink(box.root.file("around/victim")));
        EXPECT_EQ(readFile(box.canary), "precious");
        // No link of the target leads above it.
        for (const std::string& line : describeTree(box.target))
            EXPECT_EQ(line.find("-> .."), std::string::npos) << line;
    }
}

// A directory that exists before the run is set to 0750, and the archive's 040777 entry for it
// must leave that mode alone.
TEST(SafePaths, ADirectoryThisRunDidNotMakeKeepsItsMode) {
    struct Case {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        std::string existing;  // below the target, "" for the target itself
    };
    const Case cases[] = {
        {"./ names the target itself", {unixEntry("./", "", 040777)}, ""},
        {"an existing folder", {unixEntry("d/", "", 040777), unixEntry("d/f", "f", FILE_MODE)}, "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // An empty existing means the target itself, otherwise a folder below it.
        const std::string dir = c.existing.empty() ? box.target : box.target + "/" + c.existing;
        // create_directories does nothing for the target, which the sandbox already made. Then
        // 0750 is set, a mode distinct from the archive's 0777.
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0750);
        const std::string sfx = box.root.file("dot.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries(c.entries, sfx));
        ProcessResult r = runSfx(sfx, {"-dir", "-overwrite=all"}, box.target);
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 9) << r.exitStatus << r.err;
        // std::oct prints the mode found in octal when the check fails.
        EXPECT_EQ(modeOf(dir), 0750u) << std::oct << modeOf(dir);
    }
}

// A link already stands at "file". Writing through it instead of replacing it would put "new" into
// the outside victim, or create one there when the link dangles.
TEST(SafePaths, ALinkAtAnEntrysOwnPathIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        const char* overwrite;
        bool victimExists;
        std::string expected;  // the target afterwards
    };
    const Case cases[] = {
        {"overwrite all replaces a link to a file outside", "-overwrite=all", true, "file = new"},
        {"overwrite all replaces a link that points nowhere", "-overwrite=all", false, "file = new"},
        {"overwrite never keeps a link that points nowhere", "-overwrite=never", false, "file -> ../outside/victim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // outside is a sibling of target, so "../outside/victim" from target/file resolves into
        // it.
        made(box.root.file("around/outside"));
        if (c.victimExists) box.root.write("around/outside/victim", "precious");
        fs::create_symlink("../outside/victim", box.target + "/file");
        const std::string sfx = box.root.file("l.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries({unixEntry("file", "new", FILE_MODE)}, sfx));
        ProcessResult r = runSfx(sfx, {"-dir", c.overwrite}, box.target);
        // 9 when the one entry was passed over.
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1 || r.exitStatus == 9) << r.exitStatus << r.err;
        // Exactly one line: "file = new" is a regular file, and the kept link shows as "file ->
        // …".
        EXPECT_EQ(describeTree(box.target), Tree{c.expected});
        // The outside folder is unchanged: the victim with its old text, or still empty, since a
        // victim appearing there would mean a write through the dangling link.
        EXPECT_EQ(describeTree(box.root.file("around/outside")), c.victimExists ? Tree{"victim = precious"} : Tree{});
    }
}

// A FIFO stands at the entry's path. With all it must become a regular file holding the data; with
// never it must stay a FIFO. runProcess is called directly to set a timeout.
TEST(SafePaths, AFifoOrDeviceAtAnEntrysPathIsReplacedNotOpened) {
    for (const char* overwrite : {"-overwrite=all", "-overwrite=never"}) {
        SCOPED_TRACE(overwrite);
        Sandbox box;
        // Without the FIFO the case would test nothing, so failure stops it.
        ASSERT_EQ(::mkfifo((box.target + "/f").c_str(), 0644), 0);
        const std::string sfx = box.root.file("f.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries({unixEntry("f", "data", FILE_MODE)}, sfx));
        // Opening the FIFO would wait for a reader for ever: only a hang reaches the limit.
        ProcessResult r = runProcess({sfx, "-dir", overwrite}, {.cwd = box.target, .timeoutSeconds = 60});
        ASSERT_FALSE(r.timedOut);
        struct stat st;
        // lstat inspects whatever stands at f without following it.
        ASSERT_EQ(::lstat((box.target + "/f").c_str(), &st), 0);
        if (std::string(overwrite) == "-overwrite=all") {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(describeTree(box.target), Tree{"f = data"});
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// As root the modes show directly; as a normal user a read-only directory refused everything inside it.
TEST(SafePaths, DirectoryModesAreSetOnceTheirContentsAreOut) {
    // "ro/" at 0400 has no write or search bit, so setting its mode when it is made would block
    // "ro/inner/f" and "ro/g" for a normal user. "none" (0100000) is a regular file with no
    // permission bits at all.
    const std::vector<ZipEntrySpec> entries = {
        unixEntry("ro/", "", 040400),
        unixEntry("ro/inner/", "", 040500),
        unixEntry("ro/inner/f", "f", FILE_MODE),
        unixEntry("ro/g", "g", FILE_MODE),
        unixEntry("none", "secret", 0100000),
        unixEntry("plain/", "", 040555),
    };
    TempDir root;
    const std::string sfx = root.file("modes.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(entries, sfx));
    const std::string run = root.directory("run");
    // No -overwrite option: the run directory starts empty.
    ProcessResult r = runSfx(sfx, {"-dir"}, run);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(modeOf(run + "/ro"), 0400u) << std::oct << modeOf(run + "/ro");
    EXPECT_EQ(modeOf(run + "/ro/inner"), 0500u) << std::oct << modeOf(run + "/ro/inner");
    EXPECT_EQ(modeOf(run + "/plain"), 0555u) << std::oct << modeOf(run + "/plain");
    EXPECT_EQ(modeOf(run + "/none"), 0u) << std::oct << modeOf(run + "/none");
    ::chmod((run + "/ro").c_str(), 0700);
    ::chmod((run + "/ro/inner").c_str(), 0700);
    // Both directories were reopened to 0700 just before, so the file can be read and shows it was
    // written before "ro" and "inner" got their modes.
    EXPECT_EQ(readFile(run + "/ro/inner/f"), "f");

    // The same as an unprivileged user, for whom the modes are real.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "the unprivileged run needs root and setpriv";
    }
    // The other user must reach the sandbox and run the file, hence 0755 on both.
    const std::string user = root.directory("user");
    ::chmod(root.path().c_str(), 0755);
    ::chmod(sfx.c_str(), 0755);
    // The working directory must belong to the ids the run is switched to, or nothing could be
    // created in it.
    ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
    // setpriv sets real and effective uid and gid and drops supplementary groups before running
    // the file, so permission checks apply.
    ProcessResult u =
        runProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sfx, "-dir"}, {.cwd = user});
    EXPECT_EQ(u.exitStatus, 0) << u.out << u.err;
    EXPECT_EQ(modeOf(user + "/ro"), 0400u) << std::oct << modeOf(user + "/ro");
    ::chmod((user + "/ro").c_str(), 0700);
    ::chmod((user + "/ro/inner").c_str(), 0700);
    EXPECT_EQ(readFile(user + "/ro/inner/f"), "f");
    // "ro/g" sits directly in the 0400 directory, so its presence shows the mode came after the
    // contents.
    EXPECT_EQ(readFile(user + "/ro/g"), "g");
}

TEST(SafePaths, ANameThatDoesNotFitIsSkippedNeverCut) {
    // Both names share their first 259 bytes, where a cut would make them one.
    const std::string folder(200, 'a'), stem(50, 'b');
    // shared is 200 + 1 + 50 + 8 = 259 bytes, and each full name adds 8 more, 267 in all.
    const std::string shared = folder + "/" + stem + "-shared-";
    const std::string first = shared + "prefix-1", second = shared + "prefix-2";
    TempDir root;
    const std::string sfx = root.file("long.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromEntries(
        {unixEntry(first, "1", FILE_MODE), unixEntry(second, "2", FILE_MODE), unixEntry("short", "s", FILE_MODE)},
        sfx));
    const std::string run = root.directory("run");
    ProcessResult r = runSfx(sfx, {"-dir", "-overwrite=all"}, run);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The warning shows only the shared 259 bytes, so both entries give the same text.
    const std::string warning = "(W1) Warning! can't create: " + shared + "\r\n";
    const size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    // Searching again from at + 1 requires a second copy, one for each long name.
    EXPECT_NE(r.err.find(warning, at + 1), std::string::npos) << r.err;
    // Only "short" exists, so not even the 200-byte folder was made.
    EXPECT_EQ(describeTree(run), Tree{"short = s"});
}

}  // namespace
