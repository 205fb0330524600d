// Finding the program's own file by the name it was started under, as it is done where /proc is missing.
#include "platform/program_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramFile, NameOrPathResolvesToTheFileTheShellWouldRun) {
    TempDir dir;
    fs::create_directories(dir.file("plain"));
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("prog"));  // a directory of the name is passed over
    writeFile(dir.file("plain/prog"), "not executable");
    ::chmod(dir.file("plain/prog").c_str(), 0644);
    writeFile(dir.file("bin/prog"), "executable");
    ::chmod(dir.file("bin/prog").c_str(), 0755);
    fs::create_symlink(dir.file("bin/prog"), dir.file("link"));
    const std::string real = fs::canonical(dir.file("bin/prog")).string();

    struct Case {
        std::string name;
        std::string searchPath;
        std::string found;  // empty: not found
    };
    const std::vector<Case> cases = {
        {dir.file("bin/prog"), "", real},
        {dir.file("bin/../bin/prog"), "", real},
        {dir.file("link"), "", real},  // as /proc/self/exe shows it: the link followed
        {dir.file("missing"), "", ""},
        {dir.file("bin"), "", ""},  // a directory is no program file
        {"prog", dir.file("plain") + ":" + dir.file("bin"), real},
        {"prog", dir.path() + "::" + dir.file("bin"), real},
        {"prog", dir.file("plain"), ""},  // not executable, so the shell did not run it from there
        {"prog", "", ""},
        {"", dir.file("bin"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\", PATH \"" + c.searchPath + "\"");
        char out[4096] = "untouched";
        int status = locateProgramFile(c.name.c_str(), c.searchPath.c_str(), out, sizeof out);
        if (c.found.empty()) {
            EXPECT_EQ(status, 1);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(std::string(out), c.found);
        }
    }
}

TEST(ProgramFile, NoSearchPathAndAPathThatDoesNotFitFindNothing) {
    TempDir dir;
    writeFile(dir.file("prog"), "executable");
    ::chmod(dir.file("prog").c_str(), 0755);
    char out[4096];
    EXPECT_EQ(locateProgramFile("prog", nullptr, out, sizeof out), 1);
    EXPECT_EQ(locateProgramFile(nullptr, dir.path().c_str(), out, sizeof out), 1);
    const std::string real = fs::canonical(dir.file("prog")).string();
    // Room for the path but not its NUL: a shorter name is never answered.
    std::vector<char> tight(real.size());
    EXPECT_EQ(locateProgramFile(real.c_str(), "", tight.data(), tight.size()), 1);
    std::vector<char> exact(real.size() + 1);
    EXPECT_EQ(locateProgramFile(real.c_str(), "", exact.data(), exact.size()), 0);
    EXPECT_EQ(std::string(exact.data()), real);
}

}  // namespace
