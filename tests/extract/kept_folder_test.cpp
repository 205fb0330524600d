// The folders on the last entry's way stay open for the next entries in them. They must never outlive what
// they were reached through: an entry that replaces the user's link on the way, at any depth, sends the next
// entry along the new path, and an entry's directory met between two files of the folder changes nothing
// for them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

// Adds each step's names to one archive, in order, each zipped from its own source folder so that one
// name can be a folder in one step and a file in another.
struct Step {
    std::vector<Member> members;
};

std::string makeSfx(const TempDir& dir, const std::vector<Step>& steps) {
    const std::string zip = dir.file("kept.zip");
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string source = dir.directory("src" + std::to_string(i));
        std::vector<std::string> argv = {"zip", "-q", "-0", zip};
        for (const Member& m : steps[i].members) {
            if (m.name.ends_with('/'))
                fs::create_directories(source + "/" + m.name);
            else
                fs::create_directories(fs::path(source + "/" + m.name).parent_path());
            if (!m.name.ends_with('/')) writeFile(source + "/" + m.name, m.content);
            if (m.mode != 0) fs::permissions(source + "/" + m.name, static_cast<fs::perms>(m.mode));
            argv.push_back(m.name);
        }
        mustRun(argv, {.cwd = source});
    }
    const std::string sfx = dir.file("kept.sfx");
    EXPECT_EQ(runMksfx({zip, sfx}).exitStatus, 0);
    return sfx;
}

TEST(KeptFolder, AnEntryThatReplacesTheUsersLinkOnThePathEndsTheKeptFolder) {
    TempDir dir;
    const std::string sfx = makeSfx(dir, {{{{"u/a.txt", "a\n"}}}, {{{"u", "now a file\n"}}}, {{{"u/b.txt", "b\n"}}}});
    const std::string target = dir.directory("target");
    const std::string elsewhere = dir.directory("elsewhere");
    fs::create_directory_symlink(elsewhere, target + "/u");
    ProcessResult r = runProcess({sfx, "-directories", "-overwrite=all"}, {.cwd = target});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The user's link led a.txt where it points; the entry u then replaced the link; b.txt cannot go below
    // a file, and must not go where the link led.
    EXPECT_EQ(readFile(elsewhere + "/a.txt"), "a\n");
    EXPECT_EQ(readFile(target + "/u"), "now a file\n");
    EXPECT_FALSE(fs::exists(elsewhere + "/b.txt"));
    EXPECT_NE(r.err.find("u/b.txt"), std::string::npos) << r.err;
}

TEST(KeptFolder, FilesAroundTheirFoldersEntryLandWithTheirModesAndTheFoldersMode) {
    TempDir dir;
    const std::string sfx = makeSfx(dir, {{{{"d/a.txt", "a\n", "", 0600}}},
                                          {{{"d/", "", "", 0550}}},
                                          {{{"d/b.txt", "b\n", "", 0444}, {"d/c.txt", "c\n", "", 0755}}}});
    const std::string target = dir.directory("target");
    // The folder's own entry comes after the folder was made for a.txt: it takes its mode all the same.
    ProcessResult r = runProcess({sfx, "-directories", "-overwrite=all"}, {.cwd = target});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    struct stat st;
    const std::vector<std::pair<std::string, unsigned>> expected = {
        {"d/a.txt", 0600}, {"d/b.txt", 0444}, {"d/c.txt", 0755}, {"d", 0550}};
    for (const auto& [name, mode] : expected) {
        ASSERT_EQ(::lstat((target + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(readFile(target + "/d/b.txt"), "b\n");
    fs::permissions(target + "/d", fs::perms::owner_all);
}

TEST(KeptFolder, AnEntryThatReplacesTheUsersLinkDeeperOnThePathEndsTheFoldersBelowIt) {
    TempDir dir;
    const std::string sfx = makeSfx(
        dir,
        {{{{"w/u/v/a.txt", "a\n"}}}, {{{"w/x.txt", "x\n"}}}, {{{"w/u", "now a file\n"}}}, {{{"w/u/v/b.txt", "b\n"}}}});
    const std::string target = dir.directory("target");
    const std::string elsewhere = dir.directory("elsewhere");
    fs::create_directory(target + "/w");
    fs::create_directory_symlink(elsewhere, target + "/w/u");
    ProcessResult r = runProcess({sfx, "-directories", "-overwrite=all"}, {.cwd = target});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(readFile(elsewhere + "/v/a.txt"), "a\n");
    EXPECT_EQ(readFile(target + "/w/x.txt"), "x\n");
    EXPECT_EQ(readFile(target + "/w/u"), "now a file\n");
    EXPECT_FALSE(fs::exists(elsewhere + "/v/b.txt"));
    EXPECT_NE(r.err.find("w/u/v/b.txt"), std::string::npos) << r.err;
}

TEST(KeptFolder, FilesGoingUpAndDownTheFoldersLandEachInItsOwn) {
    TempDir dir;
    const std::vector<std::string> names = {"a/1.txt", "a/b/c/2.txt", "a/3.txt",    "a/b/4.txt", "a/b/c/d/5.txt",
                                            "e/6.txt", "a/b/c/7.txt", "a/bc/8.txt", "9.txt",     "a/b/c/d/10.txt"};
    std::vector<Step> steps;
    for (const std::string& name : names) steps.push_back({{{name, name + "\n"}}});
    const std::string sfx = makeSfx(dir, steps);
    const std::string target = dir.directory("target");
    ProcessResult r = runProcess({sfx, "-directories", "-overwrite=all"}, {.cwd = target});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (const std::string& name : names) EXPECT_EQ(readFile(target + "/" + name), name + "\n") << name;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(target)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, names.size());
}

}  // namespace
