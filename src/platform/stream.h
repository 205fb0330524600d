#pragma once
// The byte stream through which archives, volumes, output files and print devices are read and written.
#include <cstdint>
#include <memory>

#include "platform/file_system.h"
#include "platform/platform_file.h"

enum StreamResult : int { STREAM_OK = 0, STREAM_FAILED = 1, STREAM_FAILED_QUIET = 3 };

class Stream {
public:
    virtual ~Stream() = default;
    virtual StreamResult read(void* buffer, uint32_t size, uint32_t* bytesRead);
    virtual StreamResult write(const void* buffer, uint32_t size, uint32_t* bytesWritten);
    virtual bool isOpen() const;
    virtual uint32_t size() const;
    virtual uint32_t seek(int32_t offset, int origin);
    // The same over the whole 64-bit range; the offset is signed from every origin.
    virtual uint64_t size64() const;
    virtual uint64_t seek64(int64_t offset, int origin);
    virtual int truncate();
    virtual void close();
};

class FileStream : public Stream {
public:
    // Opened for reading only, the file must be a regular one (platformOpenRegularFile).
    FileStream(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
    // A file just made elsewhere (below the target directory), empty, which the stream owns from now on;
    // name is what it is shown as. What an open file would be asked about is known: nothing is asked.
    FileStream(PlatformHandle adopted, const char* name);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    StreamResult read(void* buffer, uint32_t size, uint32_t* bytesRead) override;
    StreamResult write(const void* buffer, uint32_t size, uint32_t* bytesWritten) override;
    bool isOpen() const override;
    uint32_t size() const override;
    // Positions stay below 4 GiB here: an offset from the start is unsigned, and a move that would end at
    // 0xFFFFFFFF or beyond fails and keeps the position.
    uint32_t seek(int32_t offset, int origin) override;
    uint64_t size64() const override;
    uint64_t seek64(int64_t offset, int origin) override;
    int truncate() override;
    void close() override;

    uint32_t position() const { return static_cast<uint32_t>(position_); }  // below 4 GiB
    uint64_t position64() const { return position_; }
    const char* name() const { return name_; }
    PlatformHandle handle() const { return handle_; }
    const FoundFile& info() const { return info_; }

    // Reads shorter than this are served from a read-ahead buffer of this size (allocated at the first
    // such read): local headers and the data of small entries then cost no system call each.
    static constexpr uint32_t READ_AHEAD_SIZE = 32768;

private:
    void dropReadAhead();

    uint64_t position_ = 0;  // where the next byte read or written is, as the caller sees it
    std::unique_ptr<uint8_t[]> readAhead_;
    uint32_t aheadPos_ = 0;  // the byte at position_ in readAhead_, when aheadEnd_ > 0
    uint32_t aheadEnd_ = 0;  // bytes held; the file itself stands aheadEnd_ - aheadPos_ bytes past position_
    char name_[MAX_PATH_SIZE] = {};
    PlatformHandle handle_ = INVALID_HANDLE_VALUE;
    FoundFile info_;
};
