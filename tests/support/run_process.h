// Runs a program for an end-to-end test and captures what it writes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProcessOptions {
    std::string cwd{};                                       // empty: inherit
    std::vector<std::pair<std::string, std::string>> env{};  // set/override these variables
    std::optional<std::string> stdinData{};                  // nullopt: stdin is /dev/null
    int timeoutSeconds = 0;                                  // 0: no limit; past it the child is killed
};

struct ProcessResult {
    std::string out, err;
    int exitStatus = -1;    // -1 when the program did not exit normally (see signal) or could not start
    int signal = 0;         // the signal that ended it, or 0
    bool timedOut = false;  // it was still running at the time limit and was killed (SIGKILL)
};

// Starts argv[0] (searched in PATH when it has no '/') without a shell, in a new session so
// that it has no controlling terminal, feeds it stdinData and waits for it. Failing to start
// gives exitStatus -1 and the reason in err. Of each output stream the first 64 MiB are kept and the rest
// is read and dropped, so that a program caught writing without end cannot exhaust the test's memory.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opt = {});
