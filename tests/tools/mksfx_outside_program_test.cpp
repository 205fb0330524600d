// tavro-mksfx and the outside zip it runs for --split, played by fake zips first on PATH: whatever that
// program does (fails, dies, asks on its empty input, writes without end), the build ends with one line
// that names it and says why, and leaves nothing behind.
#include "support/fake_zip.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

TEST(MksfxOutsideProgram, AFailingZipEndsTheBuildWithOneLine) {
    struct Case {
        const char* name;
        const char* script;  // the fake zip's body
        const char* said;    // after "whole.zip: zip -s 64k failed "
    };
    const Case cases[] = {
        {"a refusal", "echo 'zip warning: first' >&2\necho 'zip error: second'\nexit 12",
         "(exit status 12): zip error: second"},
        {"a question on its input, which is empty", "read answer\necho \"answered [$answer]\"\nexit 3",
         "(exit status 3): answered []"},
        {"a death", "kill -SEGV $$", "(killed by signal SIGSEGV)"},
        {"control bytes in its message", "printf 'bad \\033[2Jname\\n\\n'\nexit 1", "(exit status 1): bad ?[2Jname"},
        // 8 MiB of the same question, then a wait: kept whole, these would fill the disk and never end.
        {"a question asked again and again",
         "yes 'Hit c (change path), q (quit) or ENTER (try again):' | head -c 8388608\nexec sleep 100000",
         "(stopped: it wrote more than 1 MiB of messages): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        setUpFakeZip(dir, std::string("#!/bin/sh\n") + c.script + "\n");
        ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--stub", "stub", "--split", "64k", "whole.zip", "out/app"},
                                     {.cwd = dir.path(),
                                      .env = {{"PATH", pathWithFakeZip(dir)}, {"TMPDIR", dir.file("scratch")}},
                                      .timeoutSeconds = 120});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const std::string expected = std::string("tavro-mksfx: whole.zip: zip -s 64k failed ") + c.said;
        EXPECT_EQ(r.err.substr(0, expected.size()), expected);
        EXPECT_EQ(listing(dir.file("scratch")), std::set<std::string>{});
        EXPECT_EQ(listing(dir.file("out")), std::set<std::string>{});
    }
}

}  // namespace
