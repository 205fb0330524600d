// A folder packed as an installer and run as a user would run it: with no option, in an empty directory, the
// tree lands in a folder of its name exactly as it was (bytes, modes, file and directory times, links), and a
// second run as a normal user replaces it all, a read-only file included.
#include "extract/sfx_fixture.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Nested directories, an executable, a read-only file, empty directories, links that stay inside the folder,
// non-ASCII names, and a known time on every file and directory (the directories' set last, as their
// contents change them).
std::string makeApplication(const TempDir& dir) {
    std::string app = dir.directory("app");
    fs::create_directories(app + "/bin");
    fs::create_directories(app + "/share/doc/empty");
    fs::create_directories(app + "/Größe/データ");
    fs::create_directories(app + "/var/cache");
    writeFile(app + "/bin/install.sh", "#!/bin/sh\necho installed\n");
    ::chmod((app + "/bin/install.sh").c_str(), 0755);
    writeFile(app + "/share/doc/README", "read me\n");
    writeFile(app + "/share/doc/LICENSE", "keep it\n");
    ::chmod((app + "/share/doc/LICENSE").c_str(), 0444);
    writeFile(app + "/Größe/データ/ファイル.txt", std::string(5000, 'x') + "\n");
    writeFile(app + "/notes with blanks.txt", "blanks\n");
    EXPECT_EQ(::symlink("share/doc/README", (app + "/README").c_str()), 0);
    EXPECT_EQ(::symlink("../share", (app + "/bin/share").c_str()), 0);
    time_t when = 1500000000;
    for (const char* file : {"bin/install.sh", "share/doc/README", "share/doc/LICENSE", "Größe/データ/ファイル.txt",
                             "notes with blanks.txt"})
        setTimes(app + "/" + file, when += 86401);
    for (const char* directory :
         {"bin", "share/doc/empty", "share/doc", "share", "Größe/データ", "Größe", "var/cache", "var"})
        setTimes(app + "/" + directory, when += 3601);
    return app;
}

struct Facts {
    unsigned type = 0, mode = 0;
    time_t modified = 0;
    std::string content;  // a file's bytes or a link's target
};

Facts factsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    Facts f{static_cast<unsigned>(st.st_mode & S_IFMT), static_cast<unsigned>(st.st_mode & 07777), st.st_mtime, {}};
    if (S_ISREG(st.st_mode)) f.content = readFile(path);
    if (S_ISLNK(st.st_mode)) f.content = fs::read_symlink(path).string();
    return f;
}

// The same paths, and for each the same type, bytes or link target, mode and time (a link's own mode and
// time aside: Linux gives a link no mode, and its time is the one of its making). A directory that was
// there before the run keeps its own time, which the files replaced in it change.
void expectSameTree(const std::string& want, const std::string& got, bool directoryTimes = true) {
    ASSERT_EQ(listTree(got), listTree(want));
    for (std::string name : listTree(want)) {
        if (name.ends_with("/")) name.pop_back();
        Facts a = factsOf(want + "/" + name), b = factsOf(got + "/" + name);
        EXPECT_EQ(b.type, a.type) << name;
        EXPECT_EQ(b.content, a.content) << name;
        if (a.type == S_IFLNK) continue;
        EXPECT_EQ(b.mode, a.mode) << name;
        if (a.type != S_IFDIR || directoryTimes) {
            EXPECT_EQ(b.modified, a.modified) << name;
        }
    }
}

// Runs the file as user 65534 when the tests run as root (who could write a read-only file anyway), as the
// user the tests run as otherwise.
ProcessResult runAsNormalUser(const std::string& sfx, const std::vector<std::string>& arguments,
                              const std::string& cwd) {
    if (::geteuid() != 0) return runSfx(sfx, arguments, cwd);
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sfx};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, {.cwd = cwd});
}

TEST(Installer, LandsTheTreeInAFolderOfItsNameAndReplacesItOnASecondRun) {
    if (!zipfx::stubHasRoomForABlock()) GTEST_SKIP() << "the stub under test is too long for a configuration block";
    TempDir dir;
    std::string app = makeApplication(dir);
    ProcessResult made = runMksfx({"--links", "app", "app-setup"}, {.cwd = dir.path()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    std::string where = dir.directory("empty");
    ProcessResult first = runSfx(dir.file("app-setup"), {}, where);
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    EXPECT_EQ(listTree(where).front(), "app/");
    expectSameTree(app, where + "/app");

    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "the run as a normal user needs setpriv";
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    // Something the second run must put right, beside the read-only file it must replace.
    writeFile(where + "/app/share/doc/README", "changed\n");
    ProcessResult again = runAsNormalUser(dir.file("app-setup"), {"-overwrite=all"}, where);
    ASSERT_EQ(again.exitStatus, 0) << again.out << again.err;
    expectSameTree(app, where + "/app", false);
}

}  // namespace
