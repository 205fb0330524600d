#include "folder_archive.h"

#include "format/byte_string.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "output_file.h"
#include "progress_line.h"
#include "zip_layout.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mksfx {
namespace {

constexpr std::uint16_t VERSION_MADE_BY = HOST_UNIX << 8 | 30;  // Unix, format 3.0
constexpr std::uint16_t VERSION_STORED = 10, VERSION_DEFLATE = 20;
constexpr std::uint32_t DOS_READ_ONLY = 0x01, DOS_DIRECTORY = 0x10;
constexpr std::uint16_t TAG_UNIX_TIMES = 0x000D;
constexpr std::uint16_t UNIX_TIMES_SIZE = 8;  // access time, modification time
// Files this large are not read into memory: they are stored, copied straight into the archive with their
// holes, and need Zip64 sizes anyway.
constexpr std::uint64_t STREAMED_FROM = ZIP64_FROM_32;
// Below this much data one thread does the work: starting more costs more than it saves.
constexpr std::uint64_t PARALLEL_THRESHOLD = 4u << 20;
// How far the compressing threads may run ahead of the writer: entries for each thread, and bytes of
// the files being held (one entry goes ahead whatever its size).
constexpr std::size_t ENTRIES_AHEAD_PER_THREAD = 4;
constexpr std::uint64_t BYTES_AHEAD = 256u << 20;
constexpr std::size_t PROBE_SIZE = 4096;

struct PackedEntry {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = METHOD_STORED;
    bool streamed = false;  // stored, and copied from the file by the writer: data is empty, crc not known yet
};

// The DOS date-time of a Unix time, clamped to the years DOS can hold. Local time, as other archivers
// write it; UTC when the time was fixed for a reproducible build, so that the zone cannot change the bytes.
std::uint32_t dosDateTime(std::int64_t seconds, bool utc) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!(utc ? ::gmtime_r(&t, &tm) : ::localtime_r(&t, &tm)) || tm.tm_year < 80) return (1 << 5 | 1) << 16;
    if (tm.tm_year > 207)
        return static_cast<std::uint32_t>((127 << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29));
    std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

// The Unix time block, which the extractor applies to the second; none for a time it cannot hold.
std::string unixTimesBlock(std::int64_t seconds) {
    if (seconds < 0 || seconds > 0xFFFFFFFFll) return {};
    std::string block(EXTRA_BLOCK_HEADER_SIZE + UNIX_TIMES_SIZE, '\0');
    writeLe16(block, EXTRA_BLOCK_TAG, TAG_UNIX_TIMES);
    writeLe16(block, EXTRA_BLOCK_LENGTH, UNIX_TIMES_SIZE);
    // The access time is the modification time too: the real one changes with every read of the folder.
    writeLe32(block, EXTRA_BLOCK_HEADER_SIZE, static_cast<std::uint32_t>(seconds));
    writeLe32(block, EXTRA_BLOCK_HEADER_SIZE + 4, static_cast<std::uint32_t>(seconds));
    return block;
}

std::string readWholeFile(const FolderEntry& entry, bool follow) {
    int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) throw MksfxError(entry.path + ": cannot be read: " + std::strerror(errno));
    auto fail = [&](const std::string& why) {
        ::close(fd);
        throw MksfxError(entry.path + ": " + why);
    };
    // Read straight into the result at the size the scan saw; a file that grew since goes on in chunks.
    std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, STREAMED_FROM)), '\0');
    std::size_t got = 0;
    char probe[PROBE_SIZE];  // where the end is looked for once the expected size is in
    for (;;) {
        bool full = got == data.size();
        ssize_t n = full ? ::read(fd, probe, sizeof probe) : ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0) break;
        if (full) data.append(probe, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
        if (got >= STREAMED_FROM) fail("grew to 4 GiB or more while it was being packed");
    }
    ::close(fd);
    data.resize(got);  // a file that shrank since
    return data;
}

class Compressor {
public:
    explicit Compressor(int level) : level_(level) {
        if (level_ > 0 && !(compressor_ = libdeflate_alloc_compressor(level_))) throw std::bad_alloc();
    }
    ~Compressor() { libdeflate_free_compressor(compressor_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    PackedEntry pack(const FolderEntry& entry, bool follow) {
        PackedEntry packed;
        if (entry.directory) return packed;
        if (!entry.link && entry.size >= STREAMED_FROM) {
            packed.size = entry.size;
            packed.streamed = true;
            return packed;
        }
        std::string data = entry.link ? entry.linkTarget : readWholeFile(entry, follow);
        packed.size = data.size();
        packed.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
        if (compressor_ && !data.empty()) {
            // Room for one byte less than the file: deflate that does not fit is not worth having.
            std::string out(data.size() - 1, '\0');
            std::size_t n = libdeflate_deflate_compress(compressor_, data.data(), data.size(), out.data(), out.size());
            if (n > 0) {
                out.resize(n);
                packed.data = std::move(out);
                packed.method = METHOD_DEFLATE;
                return packed;
            }
        }
        packed.data = std::move(data);
        return packed;
    }

private:
    int level_;
    libdeflate_compressor* compressor_ = nullptr;
};

// Compresses the entries on worker threads, and hands them out strictly in order.
class ParallelPacker {
public:
    ParallelPacker(const std::vector<FolderEntry>& entries, const FolderPackOptions& options, unsigned threads)
        : entries_(entries), options_(options), slots_(entries.size()), window_(ENTRIES_AHEAD_PER_THREAD * threads) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~ParallelPacker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    ParallelPacker(const ParallelPacker&) = delete;
    ParallelPacker& operator=(const ParallelPacker&) = delete;

    PackedEntry take(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[index].done; });
        Slot slot = std::move(slots_[index]);
        taken_ = index + 1;
        bytesAhead_ -= entries_[index].size;
        lock.unlock();
        changed_.notify_all();
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(slot.packed);
    }

private:
    struct Slot {
        bool done = false;
        PackedEntry packed;
        std::exception_ptr error;
    };

    void work() {
        std::unique_ptr<Compressor> compressor;
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || next_ >= slots_.size() || mayClaimNext(); });
                if (stopping_ || next_ >= slots_.size()) return;
                index = next_++;
                bytesAhead_ += entries_[index].size;
            }
            Slot slot;
            try {
                if (!compressor) compressor = std::make_unique<Compressor>(options_.level);
                slot.packed = compressor->pack(entries_[index], options_.scan.follow);
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done = true;
            {
                std::lock_guard lock(mutex_);
                slots_[index] = std::move(slot);
            }
            changed_.notify_all();
        }
    }

    bool mayClaimNext() const {
        return next_ == taken_ || (next_ < taken_ + window_ && bytesAhead_ + entries_[next_].size <= BYTES_AHEAD);
    }

    const std::vector<FolderEntry>& entries_;
    const FolderPackOptions& options_;
    std::vector<Slot> slots_;
    std::size_t window_;
    std::size_t next_ = 0, taken_ = 0;  // entries from taken_ to next_ are being compressed or wait to be taken
    std::uint64_t bytesAhead_ = 0;      // the sizes of those entries
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

std::uint32_t field32(std::uint64_t value) {
    return value < ZIP64_FROM_32 ? static_cast<std::uint32_t>(value) : ZIP64_MARK_32;
}

class ArchiveWriter {
public:
    ArchiveWriter(OutputFile& output, bool utcTimes, bool follow)
        : output_(output), utcTimes_(utcTimes), follow_(follow) {}

    void add(const FolderEntry& entry, const PackedEntry& packed) {
        std::uint64_t offset = output_.size();
        std::uint64_t compressed = packed.streamed ? packed.size : packed.data.size();
        // Sizes of 4 GiB or more stand in Zip64 blocks: both in the local header, those that need it in the
        // central one, with the local header's offset when that needs it.
        bool bigSizes = packed.size >= ZIP64_FROM_32 || compressed >= ZIP64_FROM_32;
        std::vector<std::uint64_t> centralValues;
        if (packed.size >= ZIP64_FROM_32) centralValues.push_back(packed.size);
        if (compressed >= ZIP64_FROM_32) centralValues.push_back(compressed);
        if (offset >= ZIP64_FROM_32) centralValues.push_back(offset);
        std::uint16_t version = packed.method == METHOD_DEFLATE || entry.directory ? VERSION_DEFLATE : VERSION_STORED;
        if (bigSizes || !centralValues.empty()) version = ZIP64_VERSION;
        std::uint32_t dateTime = dosDateTime(entry.modified, utcTimes_);
        std::string times = unixTimesBlock(entry.modified);
        std::string localExtra = (bigSizes ? zip64Block({packed.size, compressed}) : std::string()) + times;
        std::string centralExtra = zip64Block(centralValues) + times;

        std::string local(LOCAL_HEADER_SIZE, '\0');
        writeLe32(local, 0, LOCAL_HEADER_SIGNATURE);
        writeLe16(local, LOC_VERSION_NEEDED, version);
        writeLe16(local, LOC_FLAGS, FLAG_UTF8_NAME);
        writeLe16(local, LOC_METHOD, packed.method);
        writeLe32(local, LOC_TIME, dateTime);  // the time, then the date
        writeLe32(local, LOC_CRC, packed.crc);
        writeLe32(local, LOC_COMPRESSED, bigSizes ? ZIP64_MARK_32 : static_cast<std::uint32_t>(compressed));
        writeLe32(local, LOC_UNCOMPRESSED, bigSizes ? ZIP64_MARK_32 : static_cast<std::uint32_t>(packed.size));
        writeLe16(local, LOC_NAME_LENGTH, static_cast<std::uint16_t>(entry.name.size()));
        writeLe16(local, LOC_EXTRA_LENGTH, static_cast<std::uint16_t>(localExtra.size()));
        output_.write(local);
        output_.write(entry.name);
        output_.write(localExtra);
        std::uint32_t crc = packed.crc;
        if (packed.streamed) {
            crc = copyStreamed(entry);
            std::string field(4, '\0');
            writeLe32(field, 0, crc);
            output_.writeAt(offset + LOC_CRC, field);
        } else {
            output_.write(packed.data);
        }

        std::string central(CENTRAL_HEADER_SIZE, '\0');
        writeLe32(central, 0, CENTRAL_HEADER_SIGNATURE);
        writeLe16(central, CEN_MADE_BY, VERSION_MADE_BY);
        writeLe16(central, CEN_VERSION_NEEDED, version);
        writeLe16(central, CEN_FLAGS, FLAG_UTF8_NAME);
        writeLe16(central, CEN_METHOD, packed.method);
        writeLe32(central, CEN_TIME, dateTime);
        writeLe32(central, CEN_CRC, crc);
        writeLe32(central, CEN_COMPRESSED, field32(compressed));
        writeLe32(central, CEN_UNCOMPRESSED, field32(packed.size));
        writeLe16(central, CEN_NAME_LENGTH, static_cast<std::uint16_t>(entry.name.size()));
        writeLe16(central, CEN_EXTRA_LENGTH, static_cast<std::uint16_t>(centralExtra.size()));
        std::uint32_t attributes = static_cast<std::uint32_t>(entry.mode & 0xFFFF) << UNIX_MODE_SHIFT;
        if (entry.directory) attributes |= DOS_DIRECTORY;
        if (!(entry.mode & S_IWUSR)) attributes |= DOS_READ_ONLY;
        writeLe32(central, CEN_EXTERNAL, attributes);
        writeLe32(central, CEN_LOCAL_OFFSET, field32(offset));
        directory_ += central;
        directory_ += entry.name;
        directory_ += centralExtra;
        ++count_;
    }

    void finish() {
        std::uint64_t offset = output_.size();
        std::uint64_t size = directory_.size();
        EndRecords records = blankEndRecords();
        placeDirectory(records, {0, count_, size, offset}, HOST_UNIX << 8 | ZIP64_VERSION);
        output_.write(directory_);
        output_.write(records.bytes);
    }

private:
    // Copies a large file as it is, its holes kept, and gives its CRC-32.
    std::uint32_t copyStreamed(const FolderEntry& entry) {
        InputFile file(entry.path, follow_);
        if (file.size() != entry.size) throw MksfxError(entry.path + ": changed while it was being packed");
        static const std::string zeros(1 << 20, '\0');
        std::uint32_t crc = 0;
        output_.copyFrom(file, 0, entry.size, [&](std::string_view data, std::uint64_t zeroCount) {
            // (Given no buffer, libdeflate_crc32 starts over.)
            if (!data.empty()) crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, data.data(), data.size()));
            for (; zeroCount > 0; zeroCount -= std::min<std::uint64_t>(zeroCount, zeros.size()))
                crc = static_cast<std::uint32_t>(libdeflate_crc32(
                    crc, zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(zeroCount, zeros.size()))));
        });
        return crc;
    }

    OutputFile& output_;
    bool utcTimes_;
    bool follow_;
    std::string directory_;
    std::size_t count_ = 0;
};

}  // namespace

FolderSummary packFolder(const std::string& folder, const FolderPackOptions& options, const std::string& archivePath) {
    std::vector<FolderEntry> entries = scanFolder(folder, options.scan);
    std::uint64_t totalBytes = 0;
    FolderSummary summary;
    for (const FolderEntry& e : entries) {
        totalBytes += e.size;
        summary.anyLink = summary.anyLink || e.link;
        summary.longestName = std::max(summary.longestName, e.name.size());
    }

    unsigned threads = options.threads;
    if (threads == 0) threads = totalBytes < PARALLEL_THRESHOLD ? 1 : std::max(1u, std::thread::hardware_concurrency());

    OutputFile output(archivePath);
    ArchiveWriter writer(output, options.scan.mtime.has_value(), options.scan.follow);
    ProgressLine progress(options.progress, entries.size(), totalBytes);
    if (threads == 1) {
        Compressor compressor(options.level);
        for (const FolderEntry& entry : entries) {
            writer.add(entry, compressor.pack(entry, options.scan.follow));
            progress.advance(entry.size);
        }
    } else {
        ParallelPacker packer(entries, options, threads);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            writer.add(entries[i], packer.take(i));
            progress.advance(entries[i].size);
        }
    }
    writer.finish();
    output.commit(0600);
    return summary;
}

}  // namespace mksfx
