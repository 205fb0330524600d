// The builder's progress line on standard error: entries and bytes done, and the rate.
#pragma once

#include <chrono>
#include <cstdint>

namespace mksfx {

class ProgressLine {
public:
    // Shows nothing unless enabled (the caller checks for a terminal and --quiet).
    ProgressLine(bool enabled, std::uint64_t files, std::uint64_t bytes);
    ~ProgressLine();  // ends the line when one was shown
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(std::uint64_t bytes);  // one more entry of this many bytes done

private:
    void show();

    bool enabled_;
    std::uint64_t files_, bytes_;
    std::uint64_t filesDone_ = 0, bytesDone_ = 0;
    std::chrono::steady_clock::time_point start_, lastShown_;
};

}  // namespace mksfx
