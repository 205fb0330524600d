// The second core changes nothing a user sees. Each case runs the same self-extracting file on one thread
// (TAVRO_THREADS=1) and on two (TAVRO_THREADS=2, which starts the worker even on one processor), each in a
// fresh directory set up alike, and compares standard output, standard error (and on a pseudo-terminal what
// reached it), the exit status and the tree left behind: names, kinds, modes, times and bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using zipfx::Layout;

// Lines of text, each numbered, so that the data deflates but never repeats whole.
std::string lines(const std::string& seed, size_t count, const char* end = "\n") {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += seed + " line " + std::to_string(i * 7919 % 100003) + end;
    return text;
}

// Text and noise in turn: deflate blocks of both kinds, and more than the worker may hold ahead.
std::string mixed(size_t size) {
    std::string data;
    for (uint32_t part = 0; data.size() < size; ++part)
        data += part % 2 ? zipfx::noise(150000, part) : lines("mixed " + std::to_string(part), 4000);
    data.resize(size);
    return data;
}

// What a run left behind, a line per path: kind and permission bits, and for a file its modification time
// and a digest of its bytes. A time since `since` is the run's own (a file an error cut short), and a
// directory's is that of the last file made in it: both are only shown as recent.
std::vector<std::string> treeState(const std::string& root, time_t since) {
    std::vector<std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string line = it->path().lexically_relative(root).string() + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            const std::string bytes = readFile(it->path().string());
            line += " " + (st.st_mtime >= since ? std::string("recent") : std::to_string(st.st_mtime)) + " " +
                    std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
        state.push_back(line);
    }
    std::sort(state.begin(), state.end());
    return state;
}

struct Outcome {
    std::string out, err, terminal;
    int exitStatus = -1;
    int signal = 0;
    std::vector<std::string> tree;
};

// One run: the archive, its arguments, what stands in the directory before, and how it is run.
struct Case {
    const char* name;
    const char* archive;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> existingFiles = {};
    std::vector<std::string> existingDirectories = {};
    std::vector<PtyStep> steps = {};  // non-empty: on a pseudo-terminal
    bool onTerminal = false;
    uint64_t fileSizeLimit = 0;           // RLIMIT_FSIZE for the run, 0 for none: a disk that fills up
    std::vector<std::string> shows = {};  // what the run must show, so that the case is the one meant
};

class TwoThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        makeArchives();
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    static std::string sfx(const std::string& name) { return root_->file(name + ".sfx"); }

    static void fromTree(const std::string& name, const std::vector<zipfx::Member>& members,
                         const std::vector<std::string>& zipOptions = {}) {
        const std::string tree = root_->file("tree-" + name);
        for (const zipfx::Member& m : members) {
            const fs::path path = tree + "/" + m.name;
            fs::create_directories(m.name.back() == '/' ? path : path.parent_path());
            if (m.name.back() != '/') writeFile(path.string(), m.content);
        }
        std::vector<std::string> arguments = zipOptions;
        for (const zipfx::Member& m : members) arguments.push_back(m.name);
        // Without the integrity record, which would refuse the damaged archives before either path decodes.
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree, arguments, sfx(name), {"--no-integrity"}));
    }

    static void makeArchives() {
        // Many small entries, deflated and stored (noise that does not shrink), some empty, in directories.
        std::vector<zipfx::Member> many;
        for (int i = 0; i < 240; ++i) {
            const std::string dir = "d" + std::to_string(i / 40) + "/";
            if (i % 40 == 0) many.emplace_back(dir);
            const std::string name = dir + "f" + std::to_string(1000 + i) + ".txt";
            if (i % 7 == 3)
                many.emplace_back(name, zipfx::noise(100 + i * 13, i));
            else if (i % 31 == 5)
                many.emplace_back(name, "");
            else
                many.emplace_back(name, lines("entry " + std::to_string(i), 1 + i % 90));
        }
        fromTree("many", many);
        // One entry past the worker's ring, between two small ones.
        fromTree("large", {{"a-first.txt", lines("first", 20)}, {"big.bin", mixed(9 << 20)}, {"z-last.txt", "end\n"}});
        fromTree("stored",
                 {{"s1.txt", lines("stored", 100)}, {"s2.bin", mixed(6 << 20)}, {"s3.txt", ""}, {"s4.txt", "x"}},
                 {"-0"});
        fromTree("encrypted",
                 {{"e1.txt", lines("secret", 300)}, {"e2.bin", mixed(5 << 20)}, {"e3.txt", lines("last", 3)}},
                 {"-P", "secret"});
        // CR LF text that the TRANSLATE option rewrites: line ends fall across the decoder's pieces.
        fromTree("text", {{"t.txt", lines("text", 60000, "\r\n")}, {"u.txt", lines("unix", 500)}});
        // Small entries behind a larger one, which the main thread decodes ahead itself while the worker
        // has the large one; among them CR LF text of many pieces, larger than a file may grow in the
        // full-disk case.
        std::vector<zipfx::Member> ahead = {{"a-big.bin", mixed(1400000)}};
        for (int i = 0; i < 60; ++i)
            ahead.emplace_back("h/f" + std::to_string(10 + i) + ".txt", lines("ahead " + std::to_string(i), 1 + i * 3));
        ahead.emplace_back("h/t.txt", lines("crlf", 100000, "\r\n"));
        ahead.emplace_back("h/u.bin", zipfx::noise(200000, 9));
        ahead.emplace_back("h/z.txt", "last\n");
        fromTree("ahead", ahead);
        makeDamaged();
        makeCutShort();
    }

    // A stored entry whose bytes no longer match its CRC and a deflated one whose stream is broken, both in
    // the middle of the archive, with sound entries around them.
    static void makeDamaged() {
        std::vector<zipfx::Member> members;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "m" + std::to_string(10 + i) + ".txt";
            members.emplace_back(name, i == 4 ? zipfx::noise(3000, 4) : lines(name, 400 + i));
        }
        fromTree("damaged", members);
        std::string bytes = readFile(sfx("damaged"));
        const Layout layout = zipfx::parse(bytes);
        const size_t stored = layout.entry("m14.txt");
        bytes[layout.dataOffset(bytes, stored) + 100] ^= 0x5A;
        const size_t deflated = layout.entry("m17.txt");
        const size_t at = layout.dataOffset(bytes, deflated);
        for (size_t i = 0; i < 40; ++i) bytes[at + 30 + i] = static_cast<char>(0xFF - i);
        writeFile(sfx("damaged"), bytes);
        fs::permissions(sfx("damaged"), fs::perms::owner_all);
    }

    // The last entry's local header claims a longer extra field: its stored data
    // then runs past the end of the file, and the run ends (Z153) with part of it written.
    static void makeCutShort() {
        fromTree("cut", {{"c1.txt", lines("c1", 500)}, {"c2.bin", mixed(600000)}, {"c3.bin", zipfx::noise(200000, 3)}},
                 {"-0"});
        std::string bytes = readFile(sfx("cut"));
        const Layout layout = zipfx::parse(bytes);
        const size_t last = layout.entry("c3.bin");
        const uint64_t extra = zipfx::le(bytes, layout.local[last] + zipfx::LOC_EXTRA_LENGTH, 2);
        zipfx::putLe(bytes, layout.local[last] + zipfx::LOC_EXTRA_LENGTH, 2, extra + 5000);
        writeFile(sfx("cut"), bytes);
        fs::permissions(sfx("cut"), fs::perms::owner_all);
    }

    Outcome runCase(const Case& c, const std::string& threads) {
        const std::string dir = scratch_.file(std::string(c.name) + "-" + threads);
        fs::create_directories(dir);
        for (const std::string& d : c.existingDirectories) fs::create_directories(dir + "/" + d);
        for (const auto& [name, content] : c.existingFiles) {
            fs::create_directories(fs::path(dir + "/" + name).parent_path());
            writeFile(dir + "/" + name, content);
            setTimes(dir + "/" + name, 1000000000);
        }
        std::vector<std::string> argv;
        if (c.fileSizeLimit) argv = {"prlimit", "--fsize=" + std::to_string(c.fileSizeLimit), "--"};
        argv.push_back(sfx(c.archive));
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Outcome o;
        if (c.onTerminal) {
            PtyOptions options;
            options.cwd = dir;
            options.env = {"TAVRO_THREADS=" + threads};
            PtyResult r = runInPty(argv, c.steps, options);
            EXPECT_FALSE(r.timedOut) << visible(r.err);
            EXPECT_EQ(r.stepsDone, c.steps.size()) << visible(r.out) << "\n" << visible(r.err);
            o = {r.out, r.err, r.terminal, r.exitStatus, r.signal, {}};
        } else {
            ProcessOptions options;
            options.cwd = dir;
            options.env = {{"TAVRO_THREADS", threads}};
            options.timeoutSeconds = 120;
            ProcessResult r = runProcess(argv, options);
            EXPECT_FALSE(r.timedOut);
            o = {r.out, r.err, "", r.exitStatus, r.signal, {}};
        }
        o.tree = treeState(dir, started_);
        return o;
    }

    void expectSameOnBothCounts(const Case& c) {
        SCOPED_TRACE(c.name);
        const Outcome one = runCase(c, "1");
        const Outcome two = runCase(c, "2");
        for (const std::string& text : c.shows)
            EXPECT_NE((one.out + one.err + one.terminal).find(text), std::string::npos) << text << " missing from:\n"
                                                                                        << visible(one.out) << "\n"
                                                                                        << visible(one.err);
        EXPECT_EQ(one.out, two.out);
        EXPECT_EQ(one.err, two.err);
        EXPECT_EQ(visible(one.terminal), visible(two.terminal));
        EXPECT_EQ(one.exitStatus, two.exitStatus);
        EXPECT_EQ(one.signal, two.signal);
        std::vector<std::string> onlyOne, onlyTwo;
        std::set_difference(one.tree.begin(), one.tree.end(), two.tree.begin(), two.tree.end(),
                            std::back_inserter(onlyOne));
        std::set_difference(two.tree.begin(), two.tree.end(), one.tree.begin(), one.tree.end(),
                            std::back_inserter(onlyTwo));
        EXPECT_EQ(onlyOne, onlyTwo) << "paths that differ, one thread then two";
    }

    static inline TempDir* root_ = nullptr;
    TempDir scratch_;
    const time_t started_ = time(nullptr);
};

const std::string QUESTION_TAIL = " already exists.\n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ";
PtyStep atQuestion(const std::string& name, const std::string& keys) {
    return {"TAVRO: (W7) Warning! file: " + name + QUESTION_TAIL, keys};
}

TEST_F(TwoThreads, TestGivesTheSameReport) {
    const std::vector<Case> cases = {
        {"many", "many", {"-test"}},
        {"large", "large", {"-test"}},
        {"stored", "stored", {"-test"}},
        {"password", "encrypted", {"-test", "-password=secret"}},
        {"wrong-password", "encrypted", {"-test", "-password=wrong"}, {}, {}, {}, false, 0, {"(W20)"}},
        {"damaged", "damaged", {"-test"}, {}, {}, {}, false, 0, {"(W4)", "(W10)", "m21.txt        OK"}},
        {"cut-short", "cut", {"-test"}, {}, {}, {}, false, 0, {"c2.bin         OK", "Testing: c3.bin", "(Z153)"}},
        {"silent", "damaged", {"-test", "-silent"}},
        {"some-names", "many", {"-test", "d1/*", "d4/f1170.txt"}},
    };
    for (const Case& c : cases) expectSameOnBothCounts(c);
}

TEST_F(TwoThreads, ExtractLeavesTheSameTree) {
    const std::vector<Case> cases = {
        {"many", "many", {"-overwrite=all"}},
        {"large", "large", {"-overwrite=all"}},
        {"stored", "stored", {"-overwrite=all", "-directories"}},
        {"password", "encrypted", {"-password=secret"}},
        {"damaged", "damaged", {"-overwrite=all"}, {}, {}, {}, false, 0, {"(W4)", "(W10)"}},
        {"cut-short", "cut", {"-overwrite=all"}, {}, {}, {}, false, 0, {"(Z153)"}},
        {"silent", "large", {"-silent", "-overwrite=all"}},
        {"translated", "text", {"-TRANSLATE=U"}},
        // Existing files kept or replaced without a question.
        {"never", "many", {"-overwrite=never", "-directories"}, {{"d2/f1085.txt", "old"}, {"d5/f1230.txt", "old"}}},
        {"all-over", "large", {"-overwrite=all"}, {{"big.bin", "old"}}},
        // A file where a directory must go, and a directory where a file must go: those entries fail mid-archive.
        {"cannot-create",
         "many",
         {"-overwrite=all", "-directories"},
         {{"d1", "a file"}},
         {"d3/f1125.txt"},
         {},
         false,
         0,
         {"(W1) Warning! can't create: d3/f1125.txt", "Inflating: d5/f1239.txt"}},
        // Entries the main thread may have decoded ahead: written, translated, kept or failing alike.
        {"ahead", "ahead", {"-overwrite=all", "-directories"}},
        {"ahead-translated", "ahead", {"-TRANSLATE=U", "-directories"}},
        {"ahead-never", "ahead", {"-overwrite=never", "-directories"}, {{"h/f12.txt", "old"}, {"h/t.txt", "old"}}},
        {"ahead-cannot-create",
         "ahead",
         {"-overwrite=all", "-directories"},
         {},
         {"h/f20.txt"},
         {},
         false,
         0,
         {"(W1) Warning! can't create: h/f20.txt", "Extracting: h/z.txt"}},
    };
    for (const Case& c : cases) expectSameOnBothCounts(c);
}

// A disk that fills up in the large entry (a file-size limit in the child): the run ends with the same
// error and removes the partial file alike.
TEST_F(TwoThreads, FullDiskEndsTheRunAlike) {
    expectSameOnBothCounts({"full-disk", "large", {"-overwrite=all"}, {}, {}, {}, false, 1 << 20, {"(E11)"}});
    expectSameOnBothCounts({"full-stored", "stored", {"-overwrite=all"}, {}, {}, {}, false, 3 << 20, {"(E11)"}});
    expectSameOnBothCounts(
        {"full-ahead", "ahead", {"-overwrite=all", "-directories"}, {}, {}, {}, false, 3 << 19, {"(E11)", "h/t.txt"}});
}

// A question mid-archive: the entries after it, decoded ahead while it waits, are written only as the
// answer says, and Esc ends the run with nothing of theirs shown or written.
TEST_F(TwoThreads, QuestionMidArchiveOnATerminal) {
    const std::vector<Case> cases = {
        {"yes", "damaged", {}, {{"m15.txt", "old"}}, {}, {atQuestion("m15.txt", "y")}, true},
        {"no", "large", {}, {{"big.bin", "old"}}, {}, {atQuestion("big.bin", "n")}, true},
        {"esc", "damaged", {}, {{"m15.txt", "old"}}, {}, {atQuestion("m15.txt", "\x1b")}, true},
        {"esc-large", "large", {}, {{"big.bin", "old"}}, {}, {atQuestion("big.bin", "\x1b")}, true},
        {"test", "damaged", {"-test"}, {}, {}, {}, true},
    };
    for (const Case& c : cases) expectSameOnBothCounts(c);
}

}  // namespace
