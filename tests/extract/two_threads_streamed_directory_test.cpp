// A run in natural order walks a directory that stands in storage order chunk by chunk, planning the
// second core's work a window at a time; LINKS, which checks links against the paths of all the entries,
// holds the whole directory instead. On archives whose directory spans several chunks, both show the same
// on one thread and on two: in storage order, out of it, with an entry inside another's data, and with
// more entries announced than stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace zipfx;

constexpr int FILES = 1500;  // some 160 KB of central headers: three chunks

std::size_t headerLength(const std::string& b, std::size_t at) {
    return CEN_NAME + le(b, at + CEN_NAME_LENGTH, 2) + le(b, at + CEN_EXTRA_LENGTH, 2) +
           le(b, at + CEN_COMMENT_LENGTH, 2);
}

// The archive with its central headers in the order `order` gives (indexes into the directory as made).
std::string reordered(const std::string& b, const Layout& at, std::vector<std::size_t> order) {
    const std::size_t start = at.central.front();
    std::string directory;
    for (std::size_t i : order) directory += b.substr(at.central[i], headerLength(b, at.central[i]));
    return b.substr(0, start) + directory + b.substr(at.endRecord);
}

struct Variant {
    const char* name;
    void (*change)(std::string& bytes, const Layout& at);
    const char* shows;  // what the runs must show, so that the case is the one meant
};

const Variant VARIANTS[] = {
    {"storage order", [](std::string&, const Layout&) {}, "entry-with-a-longer-name-11499.txt"},
    {"reversed directory",
     [](std::string& b, const Layout& at) {
         std::vector<std::size_t> order(at.central.size());
         for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
         b = reordered(b, at, order);
     },
     "entry-with-a-longer-name-11499.txt"},
    {"one pair swapped in the last chunk",
     [](std::string& b, const Layout& at) {
         std::vector<std::size_t> order(at.central.size());
         for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
         std::swap(order[1400], order[1401]);
         b = reordered(b, at, order);
     },
     "entry-with-a-longer-name-11499.txt"},
    {"a local header inside the entry before it",
     [](std::string& b, const Layout& at) {
         putLe(b, at.central[901] + CEN_LOCAL_OFFSET, 4, le(b, at.central[900] + CEN_LOCAL_OFFSET, 4) + 40);
     },
     "(Z154)"},
    {"more entries announced than stored",
     [](std::string& b, const Layout& at) {
         putLe(b, at.endRecord + END_DISK_ENTRIES, 2, FILES + 1);
         putLe(b, at.endRecord + END_ENTRIES, 2, FILES + 1);
     },
     "(Z1"},
};

class TwoThreadsStreamedDirectory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        const std::string tree = root_->file("tree");
        std::vector<std::string> names;
        for (int i = 0; i < FILES; ++i) {
            const std::string dir = "folder-with-a-longer-name-" + std::to_string(i / 100) + "/";
            const std::string name = dir + "entry-with-a-longer-name-" + std::to_string(10000 + i) + ".txt";
            fs::create_directories(tree + "/" + dir);
            std::string text;
            for (int line = 0; line < i % 13; ++line) text += "line " + std::to_string(line * i) + " of " + name + "\n";
            writeFile(tree + "/" + name, text);
            names.push_back(name);
        }
        const std::string sound = root_->file("sound.sfx");
        ASSERT_NO_FATAL_FAILURE(sfxFromTree(tree, names, sound, {"--no-integrity"}));
        const std::string bytes = readFile(sound);
        const Layout layout = parse(bytes);
        ASSERT_EQ(layout.central.size(), static_cast<std::size_t>(FILES));
        ASSERT_GT(layout.endRecord - layout.central.front(), 2u * 65368u);
        for (std::size_t v = 0; v < std::size(VARIANTS); ++v) {
            std::string changed = bytes;
            VARIANTS[v].change(changed, layout);
            writeFile(sfx(v), changed);
            fs::permissions(sfx(v), fs::perms::owner_all);
        }
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    static std::string sfx(std::size_t variant) { return root_->file("v" + std::to_string(variant) + ".sfx"); }

    static inline TempDir* root_ = nullptr;
};

TEST_F(TwoThreadsStreamedDirectory, ShowsWhatTheHeldDirectoryShows) {
    for (std::size_t v = 0; v < std::size(VARIANTS); ++v) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"-test"}, std::vector<std::string>{"-overwrite=all"}}) {
            SCOPED_TRACE(std::string(VARIANTS[v].name) + " " + command.front());
            TempDir scratch;
            struct Run {
                std::string threads;
                bool held;
            };
            std::vector<ProcessResult> results;
            std::vector<std::vector<std::string>> trees;
            for (const Run& run : {Run{"1", true}, Run{"1", false}, Run{"2", true}, Run{"2", false}}) {
                const std::string dir = scratch.file(run.threads + (run.held ? "held" : "streamed"));
                fs::create_directories(dir);
                std::vector<std::string> arguments = command;
                if (run.held) arguments.push_back("-links");
                results.push_back(runSfx(sfx(v), arguments, dir, {{"TAVRO_THREADS", run.threads}}));
                trees.push_back(describeTree(dir));
            }
            EXPECT_NE((results[0].out + results[0].err).find(VARIANTS[v].shows), std::string::npos)
                << results[0].out.substr(0, 2000) << results[0].err;
            for (std::size_t i = 1; i < results.size(); ++i) {
                SCOPED_TRACE("run " + std::to_string(i));
                EXPECT_EQ(results[i].out, results[0].out);
                EXPECT_EQ(results[i].err, results[0].err);
                EXPECT_EQ(results[i].exitStatus, results[0].exitStatus);
                EXPECT_TRUE(trees[i] == trees[0]);
            }
        }
    }
}

}  // namespace
