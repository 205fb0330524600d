// tavro-mksfx ended by a signal while it works, or by the file size limit: it stops the outside program it
// runs, removes its scratch tree and its temporary output, leaves an existing output as it was, and exits
// with 128 + the signal's number (the limit: with one line and status 1).
#include "support/fake_zip.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reached only by a hang.
constexpr int LIMIT_MS = 120'000;
constexpr const char* EARLIER_OUTPUT = "the output of an earlier build";

// A zip that leaves a tree where it was told to write the set, tells the test its process id through the
// fifo $MARK, and then waits for ever.
constexpr const char* WAITING_ZIP = R"(#!/bin/sh
for last; do :; done
mkdir -p "${last%/*}/tree/deeper" && echo part > "${last%/*}/tree/deeper/part" && echo part > "${last%/*}/set.z01"
echo $$ > "$MARK"
exec sleep 100000
)";

// The builder, started in a process group of its own (so that what it leaves running can be found), with
// these variables added, no input and its messages in `messages`; `fileSizeLimit` when given.
pid_t startBuilder(const std::vector<std::string>& args, const std::vector<std::string>& variables,
                   const std::string& messages, std::optional<rlim_t> fileSizeLimit = {}) {
    std::vector<std::string> argv = {TAVRO_MKSFX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = variables;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts) result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        if (fileSizeLimit) {
            rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Its wait status; past the limit it is killed with its group and the test fails.
int waitForBuilder(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd p{fd, POLLIN, 0};
    int ready = fd >= 0 ? ::poll(&p, 1, LIMIT_MS) : -1;
    if (fd >= 0) ::close(fd);
    if (ready != 1) {
        ADD_FAILURE() << "the builder did not end";
        ::kill(-pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(MksfxSignals, EndedWhileZipRunsLeavesNothingBehind) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        TempDir dir;
        setUpFakeZip(dir, WAITING_ZIP);
        dir.write("out/app", EARLIER_OUTPUT);
        ASSERT_EQ(::mkfifo(dir.file("mark").c_str(), 0600), 0);
        int mark = ::open(dir.file("mark").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(mark, 0);

        pid_t builder =
            startBuilder({"--stub", dir.file("stub"), "--split", "64k", dir.file("whole.zip"), dir.file("out/app")},
                         {"PATH=" + pathWithFakeZip(dir), "TMPDIR=" + dir.file("scratch"), "MARK=" + dir.file("mark")},
                         dir.file("messages"));
        pollfd p{mark, POLLIN, 0};
        const bool started = ::poll(&p, 1, LIMIT_MS) == 1;
        char text[32] = {};
        const pid_t zip = started && ::read(mark, text, sizeof text - 1) > 0 ? std::atoi(text) : 0;
        ::close(mark);
        EXPECT_GT(zip, 0) << "the fake zip did not start: " << readFile(dir.file("messages"));
        EXPECT_FALSE(fs::is_empty(dir.file("scratch")));

        ::kill(builder, signal);
        const int status = waitForBuilder(builder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << "wait status " << status;
        EXPECT_EQ(readFile(dir.file("messages")), "");
        // Its parent reaped it before exiting, so no process of that number is left.
        const bool zipGone = zip > 0 && ::kill(zip, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(zipGone) << "the outside zip was left running";
        if (zip > 0 && !zipGone) ::kill(zip, SIGKILL);
        ::kill(-builder, SIGKILL);

        EXPECT_EQ(listing(dir.file("scratch")), std::set<std::string>{});
        EXPECT_EQ(listing(dir.file("out")), std::set<std::string>{"app"});
        EXPECT_EQ(readFile(dir.file("out/app")), EARLIER_OUTPUT);
    }
}

// Past the file size limit the kernel sends XFSZ, which would end the builder with its temporary output
// left beside the target; the write fails instead, and the build ends like any failure.
TEST(MksfxSignals, FileSizeLimitEndsTheBuildWithOneLine) {
    TempDir dir;
    std::string data(300'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    dir.directory("tree");
    dir.directory("out");
    dir.write("tree/data.bin", data);
    zipfx::mustRun({"zip", "-q", "-0", "-r", "whole.zip", "tree"}, {.cwd = dir.path()});
    dir.write("stub", zipfx::fakeStub());
    dir.write("out/app", EARLIER_OUTPUT);
    dir.directory("scratch");
    pid_t builder = startBuilder({"--stub", dir.file("stub"), dir.file("whole.zip"), dir.file("out/app")},
                                 {"TMPDIR=" + dir.file("scratch")}, dir.file("messages"), rlim_t{100'000});
    const int status = waitForBuilder(builder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const std::string messages = readFile(dir.file("messages"));
    EXPECT_EQ(messages, "tavro-mksfx: " + dir.file("out/app") + ": File too large\n");
    EXPECT_EQ(listing(dir.file("out")), std::set<std::string>{"app"});
    EXPECT_EQ(readFile(dir.file("out/app")), EARLIER_OUTPUT);
}

}  // namespace
