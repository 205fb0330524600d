// Opens that could wait for ever: an archive or a part of one must be a regular file and is opened without
// waiting; any other open that waits (a FIFO named as a list file) ends at a Ctrl-C.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract/sfx_fixture.h"
#include "platform/platform_file.h"
#include "platform/stream.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

// The child answers through its exit status: 0 when the open failed at once with the reason, 1 when it
// opened, 2 when it failed otherwise. A FIFO without a writer would keep the open waiting: the time limit.
TEST(FileStreamRegularOnly, AFifoOrADeviceFailsAtOnceAndARegularFileOpensBlocking) {
    TempDir tmp;
    const std::string fifo = tmp.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string regular = tmp.write("file", "bytes");
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {{fifo, 0}, {"/dev/null", 0}, {tmp.path(), 2}, {regular, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PtyOptions options;
        options.timeoutMs = 60000;
        PtyResult r = runWithoutTerminal(
            [&c] {
                FileStream stream(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
                if (!stream.isOpen()) _exit(lastError() == ERROR_NOT_REGULAR_FILE ? 0 : 2);
                // What is read from it may wait as any file's reading does: the open's O_NONBLOCK is gone.
                _exit((::fcntl(stream.handle(), F_GETFL) & O_NONBLOCK) ? 3 : 1);
            },
            {}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.expected);
    }
}

// The only child of this process, once it sleeps in an open (of the FIFO it was given); 0 until then.
pid_t childWaitingInOpen() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        auto read = [pid](const char* name) {
            std::string text;
            FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/" + name).c_str(), "r");
            if (!file) return text;
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
            std::fclose(file);
            return text;
        };
        const std::string stat = read("stat");
        const size_t nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (nameEnd == std::string::npos || std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2)
            continue;
        if (parent != ::getpid() || state != 'S') continue;
        const long call = std::atol(read("syscall").c_str());
        if (call == SYS_openat) found = pid;
    }
    ::closedir(proc);
    return found;
}

TEST(BreakDuringOpen, ACtrlCWhileAListFileFifoWaitsForAWriterEndsTheRun) {
    TempDir root;
    std::filesystem::create_directories(root.file("tree"));
    writeFile(root.file("tree/a.txt"), "a\n");
    const std::string sfx = root.file("t.sfx");
    ASSERT_NO_FATAL_FAILURE(sfxFromTree(root.file("tree"), {"a.txt"}, sfx));
    const std::string fifo = root.file("list");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directories(root.file("run"));
    for (int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        PtyOptions options;
        options.cwd = root.file("run");
        auto waitingInOpen = [] { return childWaitingInOpen() != 0; };
        PtyResult r = runWithoutTerminal({sfx, "@" + fifo}, {{"", "", signal, false, waitingInOpen}}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.stepsDone, 1u);
        EXPECT_EQ(r.exitStatus, 255) << visible(r.err);
        EXPECT_NE(r.err.find("TAVRO: (E255) User pressed control-c or control-break\r\n"), std::string::npos)
            << visible(r.err);
    }
}

}  // namespace
