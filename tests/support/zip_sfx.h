// Self-extracting files made at test time: members zipped by Info-ZIP zip and joined by tavro-mksfx to the
// stub under test, and run.
#pragma once

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <string>
#include <vector>

namespace zipfx {

// A scratch directory holding the members, a zip made from them and the self-extracting file.
class Sfx {
public:
    // zipArgs come before the archive name (for example {"-0"} or {"-0", "-P", "pw"}); the members are
    // added in the order given. zipInput is what zip reads for -z and -c comments. builderOptions go to the
    // builder before its archive and output names (for example {"--error-log"}).
    Sfx(const std::vector<Member>& members, const std::vector<std::string>& zipArgs, const std::string& zipInput = "",
        const std::vector<std::string>& builderOptions = {});

    const TempDir& dir() const { return dir_; }
    std::string path() const { return dir_.file("test.sfx"); }
    std::string zipPath() const { return dir_.file("src/test.zip"); }
    std::string workDir() const { return dir_.file("out"); }  // empty directory the program runs in

    std::string bytes() const { return readFile(path()); }
    void setBytes(const std::string& bytes) const;  // rewrite the self-extracting file, mode kept
    Layout layout() const { return parse(bytes()); }

    // Runs the self-extracting file with the arguments in workDir().
    ProcessResult run(const std::vector<std::string>& args, const ProcessOptions& extra = {}) const;

private:
    TempDir dir_;
};

// A self-extracting file shared by the tests of one suite: the suite's static make() builds it before the
// first of them, and it is removed after the last.
template <typename Suite>
class SharedSfx : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sfx = Suite::make(); }
    static void TearDownTestSuite() {
        delete sfx;
        sfx = nullptr;
    }
    static inline Sfx* sfx = nullptr;
};

// Three small stored entries encrypted by zip -P with the password "secret".
Sfx* makeThreeEncryptedEntries();

// Whether the stub under test is short enough for a configuration block behind it: its scan reads the first
// 1,200,000 bytes of the file only (the sanitizer build's stub is longer).
bool stubHasRoomForABlock();

}  // namespace zipfx

// The stub only finds a block within its first 1,200,000 bytes; a sanitizer build's stub is longer, so runs
// with a block belong to the normal build (the reading and the actions are tested in-process in both).
#define SKIP_WITHOUT_ROOM_FOR_A_BLOCK() \
    if (!zipfx::stubHasRoomForABlock()) \
    GTEST_SKIP() << "the stub is longer than the 1,200,000 bytes the block scan reads"
