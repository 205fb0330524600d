// TEST on two threads checks the file's integrity record beside the run, its output held back until the
// verdict: a user sees exactly what a run on one thread shows. Each case runs the same file with
// TAVRO_THREADS=1 and TAVRO_THREADS=2 (the second thread even on one processor) and compares standard
// output, standard error (and on a pseudo-terminal what reached it) and the exit status byte for byte.
// The files are made by Info-ZIP zip and the builder, then cut or changed where a case says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

namespace {

namespace fs = std::filesystem;
using zipfx::Layout;

std::string lines(const std::string& seed, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += seed + " line " + std::to_string(i * 7919 % 100003) + "\n";
    return text;
}

struct Outcome {
    std::string out, err, terminal;
    int exitStatus = -1;
    int signal = 0;
};

struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> arguments;
    int status;               // the one-thread run's, so that the case is the one meant
    std::string shows = "";   // on standard error, or standard output when the status is 0
    bool onTerminal = false;  // standard output to a pseudo-terminal

    std::vector<PtyStep> steps = {};
};

class TwoThreadsTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!zipfx::stubHasRoomForABlock()) return;
        root_ = new TempDir;
        makeFiles();
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_ROOM_FOR_A_BLOCK(); }

    static std::string path(const std::string& name) { return root_->file(name + ".sfx"); }

    static void fromTree(const std::string& name, const std::vector<zipfx::Member>& members,
                         const std::vector<std::string>& builderOptions = {},
                         const std::vector<std::string>& zipOptions = {}) {
        const std::string tree = root_->file("tree-" + name);
        std::vector<std::string> arguments = zipOptions;
        for (const zipfx::Member& m : members) {
            const fs::path file = tree + "/" + m.name;
            fs::create_directories(file.parent_path());
            writeFile(file.string(), m.content);
            arguments.push_back(m.name);
        }
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree, arguments, path(name), builderOptions));
    }

    // A copy of `from` with fn applied to its bytes.
    static void changed(const std::string& from, const std::string& name,
                        const std::function<void(std::string&, const Layout&)>& fn) {
        std::string bytes = readFile(path(from));
        fn(bytes, zipfx::parse(bytes));
        writeFile(path(name), bytes);
        fs::permissions(path(name), fs::perms::owner_all);
    }

    static void makeFiles() {
        std::vector<zipfx::Member> members;
        for (int i = 0; i < 60; ++i)
            members.emplace_back("d" + std::to_string(i / 20) + "/f" + std::to_string(100 + i) + ".txt",
                                 i % 9 == 4 ? zipfx::noise(2000 + i, i) : lines("entry " + std::to_string(i), 1 + i));
        fromTree("sound", members);
        fromTree("plain", members, {"--no-integrity"});
        keyFile_ = root_->file("publisher");
        otherKeyFile_ = root_->file("other");
        for (const std::string& key : {keyFile_, otherKeyFile_}) zipfx::mustRun({TAVRO_MKSFX_PATH, "--new-key", key});
        fromTree("signed", members, {"--sign", keyFile_ + ".key"});
        changed("sound", "cut", [](std::string& bytes, const Layout&) { bytes.resize(bytes.size() - 1000); });
        changed("sound", "data", [](std::string& bytes, const Layout& at) {
            bytes[at.dataOffset(bytes, at.entry("d1/f130.txt")) + 3] ^= 0x20;
        });
        // The directory no longer reads: the run on two threads meets the broken record before the verdict.
        changed("sound", "directory", [](std::string& bytes, const Layout& at) { bytes[at.central[7]] ^= 0x01; });
        // The directory reads, with one name changed: the run tests every entry before the verdict.
        changed("sound", "name", [](std::string& bytes, const Layout& at) {
            constexpr size_t CENTRAL_HEADER_SIZE = 46;  // the name follows
            bytes[at.central[30] + CENTRAL_HEADER_SIZE + 1] ^= 0x02;
        });
        changed("signed", "signed-data", [](std::string& bytes, const Layout& at) {
            bytes[at.dataOffset(bytes, at.entry("d0/f104.txt")) + 10] ^= 0x01;
        });
        // More lines than the hold keeps (long names, many entries), before an entry large enough that the
        // check is still reading it when they are all shown; the second changed near its end.
        std::vector<zipfx::Member> many;
        const std::string longName(180, 'n');
        for (int i = 0; i < 6000; ++i) many.emplace_back("m" + std::to_string(10000 + i) + longName, "x");
        many.emplace_back("zz-last.bin", zipfx::noise(24 << 20, 7));
        fromTree("many", many, {}, {"-0"});
        changed("many", "many-end", [](std::string& bytes, const Layout& at) {
            bytes[at.dataOffset(bytes, at.entry("zz-last.bin")) + (24 << 20) - 100] ^= 0x40;
        });
    }

    Outcome run(const Case& c, const std::string& threads) {
        const std::string dir = scratch_.file(std::string(c.name) + "-" + threads);
        fs::create_directories(dir);
        std::vector<std::string> argv = {path(c.file)};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        if (c.onTerminal) {
            PtyOptions options;
            options.cwd = dir;
            options.env = {"TAVRO_THREADS=" + threads};
            options.captureStdout = false;
            const PtyResult r = runInPty(argv, c.steps, options);
            EXPECT_FALSE(r.timedOut);
            return {r.out, r.err, r.terminal, r.exitStatus, r.signal};
        }
        ProcessOptions options;
        options.cwd = dir;
        options.env = {{"TAVRO_THREADS", threads}};
        options.timeoutSeconds = 120;
        const ProcessResult r = runProcess(argv, options);
        EXPECT_FALSE(r.timedOut);
        return {r.out, r.err, "", r.exitStatus, r.signal};
    }

    void expectSameOnBothCounts(const Case& c) {
        SCOPED_TRACE(c.name);
        const Outcome one = run(c, "1");
        const Outcome two = run(c, "2");
        EXPECT_EQ(one.exitStatus, c.status) << visible(one.err);
        EXPECT_NE((c.status == 0 ? one.out + one.terminal : one.err).find(c.shows), std::string::npos)
            << c.shows << " missing from:\n"
            << visible(one.out) << "\n"
            << visible(one.err);
        EXPECT_EQ(one.out, two.out);
        EXPECT_EQ(one.err, two.err);
        EXPECT_EQ(visible(one.terminal), visible(two.terminal));
        EXPECT_EQ(one.exitStatus, two.exitStatus);
        EXPECT_EQ(one.signal, two.signal);
        // A refused file shows nothing of the archive.
        if (c.status >= 20 && c.status <= 22) {
            EXPECT_EQ((two.out + two.terminal).find("Testing"), std::string::npos);
        }
    }

    static inline TempDir* root_ = nullptr;
    static inline std::string keyFile_, otherKeyFile_;
    TempDir scratch_;
};

TEST_F(TwoThreadsTrust, TestShowsTheSameAsOneThread) {
    const std::string damaged = "does not match its integrity record";
    const std::vector<Case> cases = {
        {"sound", "sound", {"-test"}, 0, "d2/f159.txt"},
        {"no-record", "plain", {"-test"}, 0, "d2/f159.txt"},
        {"cut-short", "cut", {"-test"}, 20, "(E20) File incomplete"},
        {"data-byte", "data", {"-test"}, 21, damaged},
        {"directory-byte", "directory", {"-test"}, 21, damaged},
        {"directory-name", "name", {"-test"}, 21, damaged},
        {"signed", "signed", {"-test"}, 0, "Signed by key"},
        {"signed-right-key", "signed", {"-test", "-key=" + keyFile_ + ".pub"}, 0, "Signature verified"},
        {"signed-other-key", "signed", {"-test", "-key=" + otherKeyFile_ + ".pub"}, 22, "(E22)"},
        {"signed-data-byte", "signed-data", {"-test", "-key=" + keyFile_ + ".pub"}, 21, damaged},
        {"not-signed-key-given", "sound", {"-test", "-key=" + keyFile_ + ".pub"}, 22, "is not signed"},
        {"past-the-hold", "many", {"-test"}, 0, "zz-last.bin"},
        {"past-the-hold-changed", "many-end", {"-test"}, 21, damaged},
    };
    for (const Case& c : cases) expectSameOnBothCounts(c);
}

// On a terminal every line is its own write; the pause of a full page waits for the verdict before it
// reads its key (Esc there ends the run quietly).
TEST_F(TwoThreadsTrust, TestOnATerminalShowsTheSame) {
    const std::vector<Case> cases = {
        {"sound", "sound", {"-test"}, 0, "d2/f159.txt", true},
        {"data-byte", "data", {"-test"}, 21, "integrity record", true},
        {"paged", "sound", {"-test", "-more"}, 0, "More - Space", true, {{"More - Space for next screen", "\x1b"}}},
        {"paged-damaged", "data", {"-test", "-more"}, 21, "integrity record", true},
    };
    for (const Case& c : cases) expectSameOnBothCounts(c);
}

}  // namespace
