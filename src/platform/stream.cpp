#include "platform/stream.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

StreamResult Stream::read(void*, uint32_t, uint32_t*) { return STREAM_FAILED; }
StreamResult Stream::write(const void*, uint32_t, uint32_t*) { return STREAM_FAILED; }
bool Stream::isOpen() const { return false; }
uint32_t Stream::size() const { return 0; }
uint32_t Stream::seek(int32_t, int) { return 0; }
uint64_t Stream::size64() const { return 0; }
uint64_t Stream::seek64(int64_t, int) { return 0; }
int Stream::truncate() { return 0; }
void Stream::close() {}

FileStream::FileStream(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags) {
    copyText(name_, sizeof name_, name);
    // Read alone, a stream is an archive or a part of one, which must be a regular file: a FIFO or a
    // device there could hold the run for ever.
    const bool readOnly = (access & GENERIC_READ) && !(access & GENERIC_WRITE) && creation == OPEN_EXISTING;
    handle_ = readOnly ? platformOpenRegularFile(name_) : platformOpen(name_, access, share, creation, flags);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // The entry of the file that was opened, taken from the open file itself: a name holding '*' or '?'
    // is a plain name here, not a pattern that could match another file.
    FoundFile found;
    if (foundFileOfHandle(handle_, name_, &found)) info_ = found;
}

FileStream::FileStream(PlatformHandle adopted, const char* name) : handle_(adopted) {
    copyText(name_, sizeof name_, name);
}

FileStream::~FileStream() { close(); }

StreamResult FileStream::read(void* buffer, uint32_t size, uint32_t* bytesRead) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (aheadPos_ < aheadEnd_) {
        platformRead(handle_, nullptr, 0, nullptr);  // a pending break acts here as on any read
        done = size < aheadEnd_ - aheadPos_ ? size : aheadEnd_ - aheadPos_;
        std::memcpy(out, readAhead_.get() + aheadPos_, done);
        aheadPos_ += done;
        position_ += done;
    }
    int failed = 0;
    if (done < size) {
        const uint32_t rest = size - done;
        if (rest < READ_AHEAD_SIZE && !readAhead_) readAhead_.reset(new (std::nothrow) uint8_t[READ_AHEAD_SIZE]);
        uint32_t n = 0;
        if (rest < READ_AHEAD_SIZE && readAhead_) {
            aheadPos_ = aheadEnd_ = 0;
            failed = platformRead(handle_, readAhead_.get(), READ_AHEAD_SIZE, &aheadEnd_);
            n = rest < aheadEnd_ ? rest : aheadEnd_;
            std::memcpy(out + done, readAhead_.get(), n);
            aheadPos_ = n;
        } else {
            aheadPos_ = aheadEnd_ = 0;  // all taken: the file stands at position_
            failed = platformRead(handle_, out + done, rest, &n);
        }
        position_ += n;
        done += n;
    }
    if (bytesRead) *bytesRead = done;
    return failed ? STREAM_FAILED : STREAM_OK;
}

// Puts the file where the caller believes it is and forgets the bytes read ahead.
void FileStream::dropReadAhead() {
    if (aheadPos_ < aheadEnd_) platformSeek64(handle_, static_cast<int64_t>(position_), nullptr, SEEK_ORIGIN_BEGIN);
    aheadPos_ = aheadEnd_ = 0;
}

StreamResult FileStream::write(const void* buffer, uint32_t size, uint32_t* bytesWritten) {
    dropReadAhead();
    uint32_t n = 0;
    platformWrite(handle_, buffer, size, &n);
    position_ += n;
    if (bytesWritten) *bytesWritten = n;
    return n == size ? STREAM_OK : STREAM_FAILED;
}

bool FileStream::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

uint32_t FileStream::size() const { return info_.size; }

uint64_t FileStream::size64() const { return info_.fullSize; }

uint32_t FileStream::seek(int32_t offset, int origin) {
    constexpr uint64_t LAST_POSITION = 0xFFFFFFFEu;
    const uint64_t before = position_;
    const int64_t wide = origin == SEEK_ORIGIN_BEGIN ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : offset;
    if (seek64(wide, origin) > LAST_POSITION) seek64(static_cast<int64_t>(before), SEEK_ORIGIN_BEGIN);
    return static_cast<uint32_t>(position_);
}

uint64_t FileStream::seek64(int64_t offset, int origin) {
    // A move inside the bytes read ahead needs no system call.
    if (aheadEnd_ > 0 && origin != SEEK_ORIGIN_END) {
        const int64_t start = static_cast<int64_t>(position_) - aheadPos_;
        const int64_t target = origin == SEEK_ORIGIN_BEGIN ? offset : static_cast<int64_t>(position_) + offset;
        if (target >= start && target <= start + aheadEnd_) {
            aheadPos_ = static_cast<uint32_t>(target - start);
            position_ = static_cast<uint64_t>(target);
            return position_;
        }
    }
    dropReadAhead();
    uint64_t newPosition = 0;
    if (platformSeek64(handle_, offset, &newPosition, origin) == 0) position_ = newPosition;
    return position_;
}

int FileStream::truncate() {
    dropReadAhead();
    return platformTruncate(handle_);
}

void FileStream::close() {
    if (handle_ != INVALID_HANDLE_VALUE && platformClose(handle_) == 0) handle_ = INVALID_HANDLE_VALUE;
}
