#include "signal_cleanup.h"

#include "remove_tree.h"

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace mksfx {
namespace {

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int SHELL_SIGNAL_STATUS = 128;

struct Listed {
    Leftover kind;
    std::string path;
};

struct CleanupList {
    std::mutex mutex;
    std::vector<Listed> paths;
};

// Never destroyed: the signal-waiting thread may use it while the program is on its way out.
CleanupList& cleanupList() {
    static CleanupList* list = new CleanupList;
    return *list;
}

[[noreturn]] void cleanUpAndExit(int signal) {
    CleanupList& list = cleanupList();
    // Held to the end: nothing is listed, created or renamed from here on.
    list.mutex.lock();
    // Newest first: a file listed after a tree may lie inside it.
    for (auto it = list.paths.rbegin(); it != list.paths.rend(); ++it) {
        if (it->kind == Leftover::Tree)
            removeTree(it->path);
        else
            ::unlink(it->path.c_str());
    }
    ::_exit(SHELL_SIGNAL_STATUS + signal);
}

void handledSet(sigset_t& set) {
    sigemptyset(&set);
    for (int signal : HANDLED_SIGNALS) sigaddset(&set, signal);
}

}  // namespace

void startSignalCleanup() {
    sigset_t set;
    handledSet(set);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (::sigwait(&set, &signal) == 0) cleanUpAndExit(signal);
        }
    }).detach();
}

std::string makeListed(Leftover kind, const std::function<std::string()>& make) {
    CleanupList& list = cleanupList();
    std::lock_guard lock(list.mutex);
    std::string path = make();
    list.paths.push_back({kind, path});
    return path;
}

void settleListed(const std::string& path, const std::function<void()>& settle) {
    CleanupList& list = cleanupList();
    std::lock_guard lock(list.mutex);
    auto found = std::find_if(list.paths.begin(), list.paths.end(), [&](const Listed& l) { return l.path == path; });
    settle();
    // Still listed when settling failed: the caller tries again, and a signal meanwhile removes it.
    if (found != list.paths.end()) list.paths.erase(found);
}

}  // namespace mksfx
