// Parts of a split set that are there but are no regular files: a FIFO under a part's name would hold the
// run for ever in its open, so such a part counts as missing, and when no other name serves E13 names it
// with the reason.
#include "extract/sfx_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zipfx::noise;

class SplitPartKinds : public ::testing::Test {
protected:
    // One stored entry over three parts of 64 KiB: app, app.z02, app.z03, app.zip.
    static void SetUpTestSuite() {
        dir = new TempDir;
        fs::create_directories(dir->file("src"));
        fs::create_directories(dir->file("set"));
        writeFile(dir->file("src/span.bin"), noise(150000, 7));
        zipfx::mustRun({"zip", "-q", "-X", "-0", dir->file("whole.zip"), "span.bin"}, {.cwd = dir->file("src")});
        zipfx::mustRun({"zip", "-q", "-s", "64k", dir->file("whole.zip"), "--out", dir->file("set/set.zip")});
        // Without the integrity record, which would refuse the set with a part missing before the archive is read.
        joinWithStub(dir->file("set/set.zip"), dir->file("set/app"), {"--no-integrity"});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The set copied into `name`/ as `program` with its middle parts and last part under those forms, the
    // part with the suffix `fifo` (such as ".z02") a FIFO instead; then the copy is run with -test.
    static ProcessResult runWithFifo(const std::string& name, const std::string& program, const char* middle,
                                     const std::string& last, const std::string& fifo, std::string* fifoPath) {
        const std::string target = dir->file(name);
        fs::create_directories(target + "/test");
        const std::string from = dir->file("set/app");
        fs::copy_file(from, target + "/" + program);
        for (unsigned part = 2; fs::exists(from + ".z0" + std::to_string(part)); ++part) {
            char to[64];
            std::snprintf(to, sizeof to, middle, part);
            fs::copy_file(from + ".z0" + std::to_string(part), target + "/" + to);
        }
        fs::copy_file(from + ".zip", target + "/" + last);
        // The FIFO takes the name the part with that suffix was given.
        for (const auto& entry : fs::directory_iterator(target)) {
            const std::string path = entry.path().string();
            if (path.size() > fifo.size() && path.compare(path.size() - fifo.size(), fifo.size(), fifo) == 0) {
                fs::remove(path);
                EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
                *fifoPath = path;
            }
        }
        ProcessOptions options;
        options.cwd = target + "/test";
        options.timeoutSeconds = 120;  // reached only by a run that waits on the FIFO
        return runProcess({target + "/" + program, "-test"}, options);
    }

    static inline TempDir* dir = nullptr;
};

TEST_F(SplitPartKinds, AMiddlePartThatIsAFifoCountsAsMissing) {
    std::string fifo;
    ProcessResult r = runWithFifo("middle", "app", "app.z%02u", "app.zip", ".z02", &fifo);
    ASSERT_FALSE(fifo.empty());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    // As with a missing part, the last part is read in its place and the entry fails its check: with no
    // other entry, none was processed.
    EXPECT_NE(r.err.find("(W4) Warning! file fails CRC check"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitStatus, 9) << r.err;
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
}

TEST_F(SplitPartKinds, APartUnderNoOtherNameEndsWithE13AndTheReason) {
    struct Case {
        const char* label;
        const char* program;
        const char* middle;
        const char* last;
        const char* fifo;
    };
    // setup.run finds its last part by the replaced extension, a name the middle parts are not looked for
    // under: with setup.z02 a FIFO no part 2 is left.
    const Case cases[] = {
        {"middle", "setup.run", "setup.z%02u", "setup.zip", ".z02"},
        {"last", "app", "app.z%02u", "app.zip", ".zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string fifo;
        ProcessResult r = runWithFifo(std::string("none-") + c.label, c.program, c.middle, c.last, c.fifo, &fifo);
        ASSERT_FALSE(fifo.empty());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 13) << r.err;
        EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E13) Can't open .ZIP file: " + fifo + " (not a regular file)\r\n");
    }
}

}  // namespace
