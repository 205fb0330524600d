/*
 * Draws one progress line on standard error and redraws it in place. advance counts every finished
 * entry but redraws at most once per REFRESH, and the destructor draws the final counts and ends
 * the line.
 */
#include "progress_line.h"

#include <cstdio>

namespace mksfx {
namespace {

constexpr auto REFRESH = std::chrono::milliseconds(100);
constexpr double MIB = 1024.0 * 1024.0;

}  // namespace

ProgressLine::ProgressLine(bool enabled, std::uint64_t files, std::uint64_t bytes)
    : enabled_(enabled), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()), lastShown_(start_) {}

ProgressLine::~ProgressLine() {
    if (!enabled_) return;
    show();
    std::fputc('\n', stderr);
}

void ProgressLine::advance(std::uint64_t bytes) {
    ++filesDone_;
    bytesDone_ += bytes;
    // Counts are kept even when disabled or throttled, so the destructor's last show is exact.
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ < REFRESH) return;
    lastShown_ = now;
    show();
}

void ProgressLine::show() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // This is the mean rate since construction: 52,428,800 bytes after 2 s shows 25.0 MiB/s.
    double rate = seconds > 0 ? static_cast<double>(bytesDone_) / MIB / seconds : 0.0;
    // \r and the erase-to-end sequence keep one line however its length changes.
    std::fprintf(stderr, "\rpacking: %llu of %llu entries, %.1f of %.1f MiB, %.1f MiB/s\x1b[K",
                 static_cast<unsigned long long>(filesDone_), static_cast<unsigned long long>(files_),
                 static_cast<double>(bytesDone_) / MIB, static_cast<double>(bytes_) / MIB, rate);
    std::fflush(stderr);
}

}  // namespace mksfx
