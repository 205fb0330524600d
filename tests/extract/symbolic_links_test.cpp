// Symbolic-link entries with -links: a tree zipped with zip -y comes out as unzip makes it, and hostile
// links are refused with W2, leaving nothing outside the target directory. Without -links a link entry is
// the file of its text, as it always was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

constexpr uint32_t LINK = 0120777, FILE_MODE = 0100644, DIRECTORY = 040755;

std::string w2(const std::string& name) { return "TAVRO: (W2) Warning! illegal path or drive specified: " + name + "\r\n"; }

// Every path below root with its kind and, for a link, its target.
std::vector<std::string> describeTree(const std::string& root) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = it->path().lexically_relative(root).string();  // links not resolved
        if (it->is_symlink())
            line += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            line += "/";
        else
            line += " = " + readFile(it->path().string());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(SymbolicLinks, ATreeZippedWithLinksComesOutAsUnzipMakesIt) {
    TempDir root;
    const std::string tree = root.file("tree");
    fs::create_directories(tree + "/lib");
    fs::create_directories(tree + "/include/sub");
    writeFile(tree + "/lib/libfoo.so.1.2", "library\n");
    fs::create_symlink("libfoo.so.1.2", tree + "/lib/libfoo.so.1");
    fs::create_symlink("libfoo.so.1", tree + "/lib/libfoo.so");
    writeFile(tree + "/include/curses.h", "curses\n");
    fs::create_symlink("curses.h", tree + "/include/ncurses.h");
    writeFile(tree + "/include/sub/inner.h", "inner\n");
    fs::create_directory_symlink("include/sub", tree + "/subdir");
    fs::create_directory_symlink("../lib", tree + "/include/lib");
    const std::string sfx = root.file("tree.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree, {"-r", "-y", "."}, sfx));
    fs::create_directories(root.file("unzip"));
    ASSERT_EQ(runProcess({"unzip", "-q", sfx + ".zip"}, {.cwd = root.file("unzip")}).exitStatus, 0);

    fs::create_directories(root.file("run"));
    ProcessResult r = runSfx(sfx, {"-dir", "-links", "out/"}, root.file("run"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(describeTree(root.file("run/out")), describeTree(root.file("unzip")));
    EXPECT_NE(r.out.find("      Linking: out/lib/libfoo.so  "), std::string::npos) << r.out;

    // Without -links the output is what it always was: files holding the links' targets.
    ProcessResult plain = runSfx(sfx, {"-dir", "plain/"}, root.file("run"));
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(readFile(root.file("run/plain/include/ncurses.h")), "curses.h");
    EXPECT_FALSE(fs::is_symlink(root.file("run/plain/subdir")));
    // TEST reads a link's data as a file's.
    ProcessResult test = runSfx(sfx, {"-test", "-links"}, root.file("run"));
    EXPECT_EQ(test.exitStatus, 0) << test.err;
}

TEST(SymbolicLinks, HostileLinksAreRefusedAndNothingLandsOutside) {
    struct Case {
        const char* name;
        std::vector<ZipEntrySpec> entries;
        std::vector<std::string> refused;  // names in W2 warnings
        Tree target;                      // what the target directory holds afterwards
    };
    const Case cases[] = {
        {"absolute target", {unixEntry("abs", "/etc/passwd", LINK)}, {"abs"}, {}},
        {"escape by ../..", {unixEntry("a/up", "../../outside", LINK), unixEntry("a/f.txt", "f", FILE_MODE)}, {"a/up"},
         {"a/", "a/f.txt = f"}},
        {"escape from a deeper folder", {unixEntry("a/b/up", "../x/../../..", LINK)}, {"a/b/up"}, {}},
        {"a link to a directory, then an entry inside its path",
         {unixEntry("d", "../outside", LINK), unixEntry("d/evil.txt", "evil", FILE_MODE)}, {"d"},
         {"d/", "d/evil.txt = evil"}},
        {"a harmless-looking link to a directory with an entry inside its path",
         {unixEntry("sub/", "", DIRECTORY), unixEntry("d", "sub", LINK), unixEntry("d/evil.txt", "evil", FILE_MODE)}, {"d"},
         {"d/", "d/evil.txt = evil", "sub/"}},
        {"a link named like a later file",
         {unixEntry("victim.txt", "safe", FILE_MODE), unixEntry("x", "victim.txt", LINK), unixEntry("x", "data", FILE_MODE)},
         {"x"}, {"victim.txt = safe", "x = data"}},
        {"a link through another link of the archive",
         {unixEntry("a/up", "..", LINK), unixEntry("a/up2", "up/..", LINK)}, {"a/up2"}, {"a/", "a/up -> .."}},
        {"a link whose target holds a NUL", {unixEntry("n", std::string("ok\0/../../x", 11), LINK)}, {"n"}, {}},
        {"an empty target", {unixEntry("e", "", LINK)}, {"e"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::create_directories(root.file("around/target"));
        writeFile(root.file("around/outside"), "untouched");
        const std::string sfx = root.file("links.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries(c.entries, sfx));
        ProcessResult r = runSfx(sfx, {"-dir", "-links", "-overwrite=all"}, root.file("around/target"));
        // 9 when nothing was left to extract.
        EXPECT_TRUE(r.exitStatus == 1 || r.exitStatus == 9) << r.exitStatus << r.err;
        for (const std::string& name : c.refused) EXPECT_NE(r.err.find(w2(name)), std::string::npos) << r.err;
        EXPECT_EQ(describeTree(root.file("around/target")), c.target) << r.out << r.err;
        EXPECT_EQ(describeTree(root.file("around")).size(), describeTree(root.file("around/target")).size() + 2);
        EXPECT_EQ(readFile(root.file("around/outside")), "untouched");
    }
}

TEST(SymbolicLinks, TheOverwriteQuestionsApplyToWhatStandsAtTheLinksPath) {
    struct Case {
        const char* name;
        const char* overwrite;
        bool danglingLinkThere;  // otherwise a file
        std::string expected;
    };
    const Case cases[] = {
        {"never keeps a file", "-overwrite=never", false, "l = old"},
        {"never keeps a link that points nowhere", "-overwrite=never", true, "l -> nowhere"},
        {"all replaces a file", "-overwrite=all", false, "l -> data.txt"},
        {"all replaces a link", "-overwrite=all", true, "l -> data.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::create_directories(root.file("run"));
        if (c.danglingLinkThere)
            fs::create_symlink("nowhere", root.file("run/l"));
        else
            writeFile(root.file("run/l"), "old");
        const std::string sfx = root.file("links.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromEntries({unixEntry("data.txt", "data", FILE_MODE), unixEntry("l", "data.txt", LINK)}, sfx));
        ProcessResult r = runSfx(sfx, {"-links", c.overwrite}, root.file("run"));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(describeTree(root.file("run")), (Tree{"data.txt = data", c.expected}));
    }
}

}  // namespace
