// Symbolic-link entries with -links: a tree zipped with zip -y comes out as unzip makes it, and hostile
// links are refused with W2, leaving nothing outside the target directory. Without -links a link entry is
// the file of its text, as it always was. The checks answer from the entries' paths, built once.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "extract/sfx_fixture.h"
#include "extract/symbolic_links.h"
#include "settings/run_settings.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

constexpr uint32_t LINK = 0120777, FILE_MODE = 0100644, DIRECTORY = 040755;

std::string w2(const std::string& name) {
    return "TAVRO: (W2) Warning! illegal path or drive specified: " + name + "\r\n";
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
        Tree target;                       // what the target directory holds afterwards
    };
    const Case cases[] = {
        {"absolute target", {unixEntry("abs", "/etc/passwd", LINK)}, {"abs"}, {}},
        {"escape by ../..",
         {unixEntry("a/up", "../../outside", LINK), unixEntry("a/f.txt", "f", FILE_MODE)},
         {"a/up"},
         {"a/", "a/f.txt = f"}},
        {"escape from a deeper folder", {unixEntry("a/b/up", "../x/../../..", LINK)}, {"a/b/up"}, {}},
        {"a link to a directory, then an entry inside its path",
         {unixEntry("d", "../outside", LINK), unixEntry("d/evil.txt", "evil", FILE_MODE)},
         {"d"},
         {"d/", "d/evil.txt = evil"}},
        {"a harmless-looking link to a directory with an entry inside its path",
         {unixEntry("sub/", "", DIRECTORY), unixEntry("d", "sub", LINK), unixEntry("d/evil.txt", "evil", FILE_MODE)},
         {"d"},
         {"d/", "d/evil.txt = evil", "sub/"}},
        {"a link named like a later file",
         {unixEntry("victim.txt", "safe", FILE_MODE), unixEntry("x", "victim.txt", LINK),
          unixEntry("x", "data", FILE_MODE)},
         {"x"},
         {"victim.txt = safe", "x = data"}},
        {"a link through another link of the archive",
         {unixEntry("a/up", "..", LINK), unixEntry("a/up2", "up/..", LINK)},
         {"a/up2"},
         {"a/", "a/up -> .."}},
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
        ASSERT_NO_FATAL_FAILURE(
            sfxFromEntries({unixEntry("data.txt", "data", FILE_MODE), unixEntry("l", "data.txt", LINK)}, sfx));
        ProcessResult r = runSfx(sfx, {"-links", c.overwrite}, root.file("run"));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(describeTree(root.file("run")), (Tree{"data.txt = data", c.expected}));
    }
}

// The checks answer from the entries' paths, built once for the archive: the same answers after every
// entry's name has been overwritten show that no check builds a path again, so checking L links of an
// archive of N entries costs N paths, not L x N per folder.
TEST(SymbolicLinks, TheChecksAnswerFromPathsBuiltOnceForTheWholeArchive) {
    struct Spec {
        const char* name;
        bool link;
    };
    // "q!" sorts between "q" and "q/r"; "a/l", "s" and "t" are each the path of two entries.
    const Spec specs[] = {{"a/b/f", false}, {"a/l", false}, {"a/l", true}, {"x/", false}, {"x/y", true}, {"p", true},
                          {"q!", false},    {"q/r", false}, {"s", true},   {"s", true},   {"t", true},   {"t", false}};
    std::deque<std::string> records;
    std::vector<CentralEntry> entries;
    for (const Spec& spec : specs) {
        std::string& r = records.emplace_back(CENTRAL_HEADER_SIZE, '\0');
        r[CEN_HOST_SYSTEM] = static_cast<char>(HOST_UNIX);
        zipfx::putLe(r, CEN_EXTERNAL, 4, (spec.link ? LINK : FILE_MODE) << UNIX_MODE_SHIFT);
        r += spec.name;
        CentralEntry& e = entries.emplace_back();
        e.nameLength = static_cast<uint32_t>(r.size() - CENTRAL_HEADER_SIZE);
    }
    std::vector<const CentralEntry*> pointers;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].record = reinterpret_cast<const uint8_t*>(records[i].data());
        entries[i].name = records[i].data() + CENTRAL_HEADER_SIZE;
        pointers.push_back(&entries[i]);
    }
    auto entry = [&](const char* name, bool link) -> const CentralEntry& {
        for (size_t i = 0; i < entries.size(); ++i)
            if (specs[i].link == link && std::string(specs[i].name) == name) return entries[i];
        throw std::logic_error(name);
    };
    struct Free {
        const CentralEntry* self;
        const char* path;
        bool free;
    };
    const Free frees[] = {
        {&entry("p", true), "p", true},        // only itself there
        {&entry("s", true), "s", false},       // the other link at its path
        {&entry("s", true), "s/u", false},     // the other link at its folder
        {&entry("t", true), "t", false},       // a file at its path
        {&entry("t", true), "t/u", true},      // the only link at its folder is itself
        {&entry("x/y", true), "x/y", true},    // a directory entry at its folder
        {&entry("x/y", true), "x/y/z", true},  // a link at its own path is itself
        {&entry("p", true), "x/y/z", false},   // a link at its folder
        {&entry("p", true), "a/l/z", false},   // a link at its folder, beside a file at the same path
        {&entry("p", true), "q", false},       // an entry inside it, "q!" on the way
        {&entry("p", true), "q!", false},     {&entry("p", true), "a/b/g", true}, {&entry("p", true), "a", false},
    };
    struct Inside {
        const char* linkPath;
        const char* target;
        bool inside;
    };
    const Inside insides[] = {
        {"a/m", "b/f", true},      {"a/m", "l/../b/f", false},  // through the link "a/l"
        {"x/m", "y/../m", false},  {"x/m", "y", true},          // a link as the last step is not followed
        {"m", "q/../a/b/f", true}, {"top", "../up", false},
    };
    writableRunSettings() = RunSettings{};
    writableRunSettings().recreateDirectories = true;
    std::unique_ptr<EntryPaths> paths = EntryPaths::create(pointers.data(), static_cast<uint32_t>(pointers.size()));
    ASSERT_TRUE(paths);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "names as read" : "names overwritten");
        for (const Free& c : frees) EXPECT_EQ(linkPathIsFree(*paths, *c.self, c.path), c.free) << c.path;
        for (const Inside& c : insides)
            EXPECT_EQ(linkTargetStaysInside(*paths, c.linkPath, c.target), c.inside)
                << c.linkPath << " -> " << c.target;
        for (std::string& r : records) std::fill(r.begin() + CENTRAL_HEADER_SIZE, r.end(), 'Z');
    }
    writableRunSettings() = RunSettings{};
}

}  // namespace
