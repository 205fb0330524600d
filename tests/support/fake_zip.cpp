/*
 * Sets up the files for a run against a fake zip and lists what a run leaves; the PATH from
 * pathWithFakeZip only finds the fake once setUpFakeZip has written bin/zip.
 */
#include "support/fake_zip.h"

#include "support/zip_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

void setUpFakeZip(const TempDir& dir, const std::string& script) {
    dir.directory("tree");
    dir.directory("bin");
    dir.directory("out");
    dir.write("tree/a.txt", "some text");
    // This runs before bin/zip exists, so the real zip makes whole.zip.
    zipfx::mustRun({"zip", "-q", "-r", "whole.zip", "tree"}, {.cwd = dir.path()});
    dir.write("bin/zip", script);
    // The owner needs execute permission to run the script.
    fs::permissions(dir.file("bin/zip"), fs::perms::owner_all);
    dir.write("stub", zipfx::fakeStub());
    dir.directory("scratch");
}

std::string pathWithFakeZip(const TempDir& dir) { return dir.file("bin") + ":" + std::getenv("PATH"); }

std::set<std::string> listing(const std::string& path) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path)) names.insert(fs::relative(e.path(), path).string());
    return names;
}
