#include "platform/stream.h"

#include <sys/stat.h>

StreamResult Stream::read(void*, uint32_t, uint32_t*) { return STREAM_FAILED; }
StreamResult Stream::write(const void*, uint32_t, uint32_t*, int) { return STREAM_FAILED; }
bool Stream::isOpen() const { return false; }
int Stream::reserved() { return 0; }
uint32_t Stream::size() const { return 0; }
uint32_t Stream::seek(int32_t, int) { return 0; }
int Stream::rewind() { return 0; }
int Stream::truncate(int) { return 0; }
void Stream::close() {}

FileStream::FileStream(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags, int) {
    copyText(name_, sizeof name_, name);
    handle_ = platformOpen(name_, access, share, creation, flags);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // The entry of the file that was opened, taken from the open file itself: a name holding '*' or '?'
    // is a plain name here, not a pattern that could match another file.
    FoundFile found;
    if (foundFileOfHandle(handle_, name_, &found)) info_ = found;
}

FileStream::~FileStream() { close(); }

StreamResult FileStream::read(void* buffer, uint32_t size, uint32_t* bytesRead) {
    uint32_t n = 0;
    int failed = platformRead(handle_, buffer, size, &n);
    position_ += n;
    if (bytesRead) *bytesRead = n;
    return failed ? STREAM_FAILED : STREAM_OK;
}

StreamResult FileStream::write(const void* buffer, uint32_t size, uint32_t* bytesWritten, int) {
    uint32_t n = 0;
    platformWrite(handle_, buffer, size, &n);
    position_ += n;
    if (bytesWritten) *bytesWritten = n;
    return n == size ? STREAM_OK : STREAM_FAILED;
}

bool FileStream::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

uint32_t FileStream::size() const { return info_.size; }

uint32_t FileStream::seek(int32_t offset, int origin) {
    uint32_t newPosition = 0;
    if (platformSeek(handle_, static_cast<uint32_t>(offset), &newPosition, origin) == 0) position_ = newPosition;
    return position_;
}

int FileStream::rewind() {
    platformSeek(handle_, 0, nullptr, SEEK_ORIGIN_BEGIN);
    position_ = 0;
    return 1;
}

int FileStream::truncate(int) { return platformTruncate(handle_); }

void FileStream::close() {
    if (handle_ != INVALID_HANDLE_VALUE && platformClose(handle_) == 0) handle_ = INVALID_HANDLE_VALUE;
}
