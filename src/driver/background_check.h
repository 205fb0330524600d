#pragma once
// The integrity check of an archive file on a second thread, while the main thread goes on with the run.
// The thread reads the file by a descriptor of its own, by position, and touches nothing else of the run:
// its report is read once the thread is done.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/trust_check.h"
#include "platform/platform_file.h"

class WorkerThread;

class BackgroundCheck {
public:
    // Opens the file (one file, not a split set) with a copy of the record's item; nullptr when the file
    // cannot be opened or memory is short: the check then runs where it always did.
    static std::unique_ptr<BackgroundCheck> open(const char* name, const uint8_t* item, size_t itemLength,
                                                 const MinisignPublicKey* userKey);
    ~BackgroundCheck();
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;

    uint64_t length() const { return length_; }
    // Before the start only: bytes of the file as the check reads them.
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count);
    // False when no thread can be had.
    bool start();
    // Waits for the thread and answers its report.
    TrustReport finish();

private:
    BackgroundCheck() = default;
    static void body(void* self);

    PlatformHandle handle_ = INVALID_HANDLE_VALUE;
    uint64_t length_ = 0;
    std::unique_ptr<uint8_t[]> item_;
    size_t itemLength_ = 0;
    MinisignPublicKey userKey_;
    bool keyGiven_ = false;
    std::unique_ptr<WorkerThread> thread_;
    TrustReport report_;
};
