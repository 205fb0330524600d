// tavro-mksfx ended by the file size limit: it removes its scratch tree and its temporary output (every part
// of a split set), leaves an existing output as it was, and ends with one line and status 1.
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

// Every path below `path`, relative to it: what a run left behind.
std::set<std::string> listing(const std::string& path) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path)) names.insert(fs::relative(e.path(), path).string());
    return names;
}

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

// Past the file size limit the kernel sends XFSZ, which would end the builder with its temporary output
// left beside the target; the write fails instead, and the build ends like any failure.
TEST(MksfxSignals, FileSizeLimitEndsTheBuildWithOneLine) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--split", "200k"}}) {
        SCOPED_TRACE(options.empty() ? "one file" : "a split set");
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
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--stub", dir.file("stub"), dir.file("whole.zip"), dir.file("out/app")});
        pid_t builder = startBuilder(args, {"TMPDIR=" + dir.file("scratch")}, dir.file("messages"), rlim_t{100'000});
        const int status = waitForBuilder(builder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        const std::string messages = readFile(dir.file("messages"));
        EXPECT_EQ(messages, "tavro-mksfx: " + dir.file("out/app") + ": File too large\n");
        EXPECT_EQ(listing(dir.file("out")), std::set<std::string>{"app"});
        EXPECT_EQ(readFile(dir.file("out/app")), EARLIER_OUTPUT);
        EXPECT_EQ(listing(dir.file("scratch")), std::set<std::string>{});
    }
}

}  // namespace
