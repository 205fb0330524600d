/*
 * Runs checkTrust on a second thread over a read-only handle of its own. open copies the item and
 * the key, so the caller's buffers need not outlive the check, and it takes the file length by
 * seeking to the end. start hands body to the worker thread, and finish joins that thread before
 * report_ is read. The destructor joins before it closes the handle.
 */
#include "driver/background_check.h"

#include <cstring>
#include <new>

#include "platform/worker_thread.h"

namespace {

// Reads by position only, with no look at a pending break: the main thread alone acts on one.
class DescriptorSource final : public RecordSource {
public:
    explicit DescriptorSource(PlatformHandle handle) : handle_(handle) {}
    // Reads in chunks of at most 2^30 bytes so that each count fits the 32-bit read size. An error
    // or a short read fails the whole request, so a file that ends early answers false rather than
    // a partly filled buffer.
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        constexpr size_t CHUNK = size_t{1} << 30;
        while (count > 0) {
            const uint32_t want = static_cast<uint32_t>(count < CHUNK ? count : CHUNK);
            uint32_t got = 0;
            if (platformReadAt(handle_, buffer, want, offset, &got) != 0 || got != want) return false;
            buffer += got;
            offset += got;
            count -= got;
        }
        return true;
    }

private:
    PlatformHandle handle_;
};

}  // namespace

std::unique_ptr<BackgroundCheck> BackgroundCheck::open(const char* name, const uint8_t* item, size_t itemLength,
                                                       const MinisignPublicKey* userKey) {
    std::unique_ptr<BackgroundCheck> check(new (std::nothrow) BackgroundCheck);
    if (!check) return nullptr;
    check->item_.reset(new (std::nothrow) uint8_t[itemLength]);
    check->thread_.reset(new (std::nothrow) WorkerThread);
    // On any failure open returns nullptr, and the unique_ptr frees the partly built object
    // together with its members.
    if (!check->item_ || !check->thread_) return nullptr;
    std::memcpy(check->item_.get(), item, itemLength);
    check->itemLength_ = itemLength;
    if (userKey) check->userKey_ = *userKey;
    check->keyGiven_ = userKey != nullptr;
    check->handle_ = platformOpen(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (check->handle_ == INVALID_HANDLE_VALUE ||
        platformSeek64(check->handle_, 0, &check->length_, SEEK_ORIGIN_END) != 0)
        return nullptr;
    return check;
}

BackgroundCheck::~BackgroundCheck() {
    if (thread_) thread_->join();
    if (handle_ != INVALID_HANDLE_VALUE) platformClose(handle_);
}

bool BackgroundCheck::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
    return DescriptorSource(handle_).readAt(offset, buffer, count);
}

bool BackgroundCheck::start() { return thread_->start(body, this); }

TrustReport BackgroundCheck::finish() {
    thread_->join();
    return report_;
}

void BackgroundCheck::body(void* self) {
    auto& check = *static_cast<BackgroundCheck*>(self);
    DescriptorSource source(check.handle_);
    check.report_ = checkTrust(source, check.length_, check.item_.get(), check.itemLength_,
                               check.keyGiven_ ? &check.userKey_ : nullptr);
}
