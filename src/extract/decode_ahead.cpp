#include "extract/decode_ahead.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_context.h"
#include "extract/authenticity.h"
#include "format/local_header.h"
#include "format/zip_signatures.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "platform/worker_thread.h"
#include "settings/run_settings.h"

namespace {

constexpr char THREADS_VARIABLE[] = "TAVRO_THREADS";
constexpr size_t RECORD_ALIGNMENT = 8;
// Packed bytes per entry, on average, below which the worker is not started unasked.
constexpr uint64_t TINY_AVERAGE = 512;

// The decoding ahead at work, for the end of the process: set and read on the main thread only.
DecodeAhead* aheadAtWork = nullptr;

size_t recordSize(uint32_t length) {
    const size_t size = sizeof(uint32_t) * 2 + length;
    return (size + RECORD_ALIGNMENT - 1) / RECORD_ALIGNMENT * RECORD_ALIGNMENT;
}

// The worker is started when TAVRO_THREADS asks for it, or, when it is not set, on a second processor for an
// archive whose entries are not tiny on average: there each entry costs more to pass between the threads
// than to decode, and a run on one thread is faster.
bool twoThreadsWanted(const ArchiveContext& context) {
    if (!platformSecondThreadWanted()) return false;
    const char* value = platformEnvironmentValue(THREADS_VARIABLE);
    if (value && value[0] != '\0') return true;
    const uint64_t entries = context.entryCount;
    return entries == 0 || !context.endRecord || context.endRecord->directoryPosition() / entries >= TINY_AVERAGE;
}

}  // namespace

// One decoder with its own reads of the archive: the worker has one, and in TEST the main thread another.
class AheadLane final : public EntryByteSource, public DecodedOutput {
public:
    // keeps: the lane's pieces go to the owner's kept outputs rather than the ring.
    static std::unique_ptr<AheadLane> create(DecodeAhead& owner, PlatformHandle handle, const char* password,
                                             bool zip64, bool keeps) {
        std::unique_ptr<AheadLane> lane(new (std::nothrow) AheadLane(owner, handle, password, zip64, keeps));
        if (!lane) return nullptr;
        lane->prefetch_.reset(new (std::nothrow) uint8_t[PREFETCH_SIZE]);
        if (!lane->prefetch_) return nullptr;
        lane->decoder_ = EntryDecoder::create(*lane, *lane, lane->authenticity_);
        if (!lane->decoder_) return nullptr;
        return lane;
    }

    AheadResult decode(const CentralEntry& entry, uint32_t job);

    // An archive that fails leaves zeros in the buffer and its reason in failure_; the output then refuses
    // every piece, so that nothing decoded from those zeros is ever passed on.
    void readExact(uint8_t* buffer, uint32_t count) override {
        if (failure_ == 0 && fromPrefetch(position_, buffer, count)) {
            position_ += count;
            return;
        }
        uint32_t got = 0;
        if (failure_ == 0) {
            if (platformReadAt(handle_, buffer, count, position_, &got) != 0)
                failure_ = Z_READ_ERROR;
            else if (got < count)
                failure_ = Z_PREMATURE_END;
        }
        if (got < count) std::memset(buffer + got, 0, count - got);
        position_ += count;
    }

    bool takePiece(const uint8_t* data, uint32_t count) override {
        return failure_ == 0 && (keeps_ ? owner_.keepPiece(job_, data, count) : owner_.acceptPiece(job_, data, count));
    }

private:
    AheadLane(DecodeAhead& owner, PlatformHandle handle, const char* password, bool zip64, bool keeps)
        : owner_(owner), handle_(handle), password_(password), zip64_(zip64), keeps_(keeps) {}
    bool readAt(uint64_t offset, uint8_t* buffer, uint32_t count) {
        if (fromPrefetch(offset, buffer, count)) return true;
        uint32_t got = 0;
        return platformReadAt(handle_, buffer, count, offset, &got) == 0 && got == count;
    }

    // A small entry is read with its local header in one read of PREFETCH_SIZE bytes, which also holds the
    // entries after it when they are small: the bytes asked for come from there when they lie in it, and
    // from the file otherwise.
    static constexpr uint32_t PREFETCH_SIZE = 65536;
    void prefetch(const CentralEntry& entry) {
        const uint64_t want = LOCAL_HEADER_SIZE + uint64_t{entry.nameLength} + entry.extraLength() +
                              entry.compressedSize64() + PREFETCH_SLACK;
        if (want > PREFETCH_SIZE) return;
        const uint64_t start = entry.localHeaderOffset64();
        if (start >= prefetchStart_ && start - prefetchStart_ <= prefetchLength_ &&
            want <= prefetchLength_ - (start - prefetchStart_))
            return;
        prefetchStart_ = start;
        if (platformReadAt(handle_, prefetch_.get(), PREFETCH_SIZE, prefetchStart_, &prefetchLength_) != 0)
            prefetchLength_ = 0;
    }
    bool fromPrefetch(uint64_t offset, uint8_t* buffer, uint32_t count) const {
        if (offset < prefetchStart_ || offset - prefetchStart_ > prefetchLength_ ||
            count > prefetchLength_ - (offset - prefetchStart_))
            return false;
        std::memcpy(buffer, prefetch_.get() + (offset - prefetchStart_), count);
        return true;
    }
    // For a local header whose name or extra field is a little longer than the central one's.
    static constexpr uint32_t PREFETCH_SLACK = 64;

    DecodeAhead& owner_;
    PlatformHandle handle_;
    const char* password_;
    bool zip64_;
    bool keeps_;
    AuthenticityState authenticity_;
    std::unique_ptr<EntryDecoder> decoder_;
    uint64_t position_ = 0;
    unsigned failure_ = 0;
    uint32_t job_ = 0;
    std::unique_ptr<uint8_t[]> prefetch_;
    uint64_t prefetchStart_ = 0;
    uint32_t prefetchLength_ = 0;
};

AheadResult AheadLane::decode(const CentralEntry& entry, uint32_t job) {
    AheadResult result;
    job_ = job;
    failure_ = 0;
    // The local header as the main thread reads it; anything it would stop at is left to it.
    const uint64_t headerAt = entry.localHeaderOffset64();
    if (!zip64_ && headerAt >= ZIP64_MARK_32) return result;
    prefetch(entry);
    LocalHeader header;
    if (!readAt(headerAt, header.bytes, LOCAL_HEADER_SIZE)) return result;
    if (header.signature() != localHeaderSignature() ||
        (header.crc32() != entry.crc32() && !(header.flags() & FLAG_DATA_DESCRIPTOR)))
        return result;
    position_ = headerAt + LOCAL_HEADER_SIZE + header.nameLength() + header.extraLength();
    authenticity_.beginEntryCheck(entry, 0);
    uint64_t dataSize = entry.compressedSize64();
    if (entry.flags() & FLAG_ENCRYPTED) {
        uint8_t encryption[ENCRYPTION_HEADER_SIZE];
        if (!readAt(position_, encryption, ENCRYPTION_HEADER_SIZE)) return result;
        position_ += ENCRYPTION_HEADER_SIZE;
        const uint8_t check = (entry.flags() & FLAG_DATA_DESCRIPTOR) ? static_cast<uint8_t>(entry.modTime() >> 8)
                                                                     : static_cast<uint8_t>(entry.crc32() >> 24);
        if (!decoder_->beginEncrypted(dataSize, password_, encryption, check)) return result;
        dataSize = dataSize >= ENCRYPTION_HEADER_SIZE ? dataSize - ENCRYPTION_HEADER_SIZE : 0;
    } else {
        decoder_->beginPlain(dataSize);
    }
    // Without Zip64 records the main thread's stream stops short of 4 GiB.
    if (!zip64_ && (position_ + dataSize < position_ || position_ + dataSize >= ZIP64_MARK_32)) return result;
    decoder_->beginData(entry.uncompressedSize64());
    if (entry.method() == METHOD_STORED) decoder_->trimStoredSizes();
    const DecodeResult decoded = decoder_->decode(entry.method());
    if (failure_ != 0) {
        result.kind = AheadResult::Kind::ReadFailed;
        result.readError = failure_;
    } else if (decoded.outcome == DecodeResult::Outcome::OutputFailed) {
        result.kind = AheadResult::Kind::Dropped;
    } else {
        result.kind = AheadResult::Kind::Decoded;
        result.decode = decoded;
        result.crc = decoder_->crc();
        result.dataSum = authenticity_.dataSum();
        result.dataXor = authenticity_.dataXor();
    }
    return result;
}

struct DecodeAhead::Job {
    enum class State : uint8_t { Waiting, Claimed, Done };
    const CentralEntry* entry = nullptr;
    uint32_t position = 0;  // the entry's place in the loop's order
    State state = State::Waiting;
    AheadResult result;
};

// The pieces of one entry that the main thread decoded ahead in EXTRACT, each as the decoder passed it (a
// translation of line ends sees the same pieces as from the ring).
struct DecodeAhead::KeptOutput {
    uint32_t job = NO_JOB;
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    size_t length = 0;
    std::unique_ptr<uint32_t[]> pieces;  // their lengths
    uint32_t pieceCapacity = 0;
    uint32_t pieceCount = 0;
    bool overflow = false;  // more pieces than foreseen: the job is left to the main thread's own decode
};

DecodeAhead::DecodeAhead(const ArchiveContext& context, const RunSettings& settings)
    : context_(context), settings_(settings) {}

std::unique_ptr<DecodeAhead> DecodeAhead::create(const ArchiveContext& context, const RunSettings& settings) {
    if (settings.command != Command::Test && settings.command != Command::Extract) return nullptr;
    if (context.multiVolume || settings.extractScope != ExtractScope::All || !context.endRecord) return nullptr;
    if (!context.archiveStream || !twoThreadsWanted(context)) return nullptr;
    std::unique_ptr<DecodeAhead> ahead(new (std::nothrow) DecodeAhead(context, settings));
    if (!ahead) return nullptr;
    ahead->shipsData_ = settings.command == Command::Extract;
    ahead->jobs_.reset(new (std::nothrow) Job[PLAN_ROOM]);
    ahead->lock_ = WorkLock::create();
    ahead->thread_.reset(new (std::nothrow) WorkerThread);
    if (!ahead->jobs_ || !ahead->lock_ || !ahead->thread_) return nullptr;
    if (ahead->shipsData_) {
        ahead->ring_.reset(new (std::nothrow) uint8_t[RING_SIZE]);
        if (!ahead->ring_) return nullptr;
    }
    // The archive stream is always a file stream (ArchiveContext::openVolumeStream). The worker reads a
    // descriptor of its own, by position, and never moves the stream.
    ahead->handle_ = platformDuplicate(static_cast<const FileStream&>(*context.archiveStream).handle());
    if (ahead->handle_ == INVALID_HANDLE_VALUE) return nullptr;
    const char* password = settings.password ? settings.password.get() : nullptr;
    const bool zip64 = context.endRecord->zip64;
    ahead->workerLane_ = AheadLane::create(*ahead, ahead->handle_, password, zip64, false);
    ahead->mainLane_ = AheadLane::create(*ahead, ahead->handle_, password, zip64, ahead->shipsData_);
    if (!ahead->workerLane_ || !ahead->mainLane_) return nullptr;
    if (ahead->shipsData_) {
        ahead->kept_.reset(new (std::nothrow) KeptOutput[KEPT_SLOTS]);
        if (!ahead->kept_) return nullptr;
    }
    return ahead;
}

DecodeAhead::~DecodeAhead() {
    stop();
    if (handle_ != INVALID_HANDLE_VALUE) platformClose(handle_);
}

DecodeAhead::Job& DecodeAhead::slot(uint32_t job) const { return jobs_[job % PLAN_ROOM]; }

void DecodeAhead::plan(const CentralEntry& entry, uint32_t position) {
    if (jobCount_ - retired_ == PLAN_ROOM) return;
    if (entry.method() != METHOD_STORED && entry.method() != METHOD_DEFLATE && entry.method() != METHOD_DEFLATE64)
        return;
    if ((entry.flags() & FLAG_ENCRYPTED) && !settings_.password) return;
    // EXTRACT writes a plain stored entry from its reads straight away: the worker would only add a copy.
    if (shipsData_ && entry.method() == METHOD_STORED && !(entry.flags() & FLAG_ENCRYPTED)) return;
    // EXTRACT makes a directory entry without reading its data.
    const char last = entry.nameLength > 0 ? entry.name[entry.nameLength - 1] : '\0';
    if (shipsData_ && (last == '/' || last == '\\')) return;
    if (!started_) {
        slot(jobCount_) = Job{&entry, position, Job::State::Waiting, AheadResult{}};
        ++jobCount_;
        return;
    }
    WorkLockHold hold(*lock_);
    slot(jobCount_) = Job{&entry, position, Job::State::Waiting, AheadResult{}};
    ++jobCount_;
}

void DecodeAhead::wake() {
    if (!started_) return;
    WorkLockHold hold(*lock_);
    lock_->notifyAll();
}

void DecodeAhead::retire(uint32_t mark) {
    if (mark <= retired_) return;
    if (cursor_ < mark) cursor_ = mark;
    if (!started_) {
        retired_ = mark;
        return;
    }
    WorkLockHold hold(*lock_);
    if (discardBefore_ < mark) discardBefore_ = mark;
    lock_->notifyAll();
    // A lane still on one of them stops at its next piece; its entry must stay until it has.
    for (uint32_t job = retired_; job < mark;) {
        if (slot(job).state == Job::State::Claimed) {
            lock_->wait();
            continue;
        }
        ++job;
    }
    retired_ = mark;
}

void DecodeAhead::closePlan() {
    if (!started_) {
        planClosed_ = true;
        return;
    }
    WorkLockHold hold(*lock_);
    planClosed_ = true;
    lock_->notifyAll();
}

bool DecodeAhead::start() {
    if ((jobCount_ == 0 && planClosed_) || !thread_->start(workerBody, this)) return false;
    started_ = true;
    aheadAtWork = this;
    return true;
}

void DecodeAhead::stop() {
    if (aheadAtWork == this) aheadAtWork = nullptr;
    if (!lock_ || !thread_) return;
    lock_->lock();
    stopping_ = true;
    lock_->notifyAll();
    lock_->unlock();
    thread_->join();
}

void stopDecodeAhead() {
    if (aheadAtWork) aheadAtWork->stop();
}

void DecodeAhead::workerBody(void* self) { static_cast<DecodeAhead*>(self)->work(); }

void DecodeAhead::work() {
    WorkLockHold hold(*lock_);
    while (!stopping_) {
        const uint32_t job = claimNext();
        if (job != NO_JOB) {
            if (shipsData_)
                runJob(*workerLane_, job);
            else
                runBatch(job);
        } else if (planClosed_) {
            break;
        } else {
            lock_->wait();  // for the loop to plan more
        }
    }
}

void DecodeAhead::runBatch(uint32_t first) {
    // TEST: the jobs right after the first one, while they are small, are claimed with it and their results
    // kept together, so that an archive of tiny entries does not pass the lock back and forth for each.
    uint32_t count = 1;
    uint64_t packed = slot(first).entry->compressedSize64();
    while (count < BATCH_JOBS && packed < BATCH_BYTES && nextClaim_ < jobCount_ &&
           slot(nextClaim_).state == Job::State::Waiting) {
        packed += slot(nextClaim_).entry->compressedSize64();
        slot(nextClaim_++).state = Job::State::Claimed;
        ++count;
    }
    const CentralEntry* entries[BATCH_JOBS];
    AheadResult results[BATCH_JOBS];
    for (uint32_t i = 0; i < count; ++i) entries[i] = slot(first + i).entry;
    lock_->unlock();
    for (uint32_t i = 0; i < count; ++i) results[i] = workerLane_->decode(*entries[i], first + i);
    lock_->lock();
    for (uint32_t i = 0; i < count; ++i) {
        slot(first + i).result = results[i];
        slot(first + i).state = Job::State::Done;
    }
    lock_->notifyAll();
}

uint32_t DecodeAhead::claimNext() {
    while (nextClaim_ < jobCount_ && (nextClaim_ < discardBefore_ || slot(nextClaim_).state != Job::State::Waiting))
        ++nextClaim_;
    if (nextClaim_ == jobCount_) return NO_JOB;
    slot(nextClaim_).state = Job::State::Claimed;
    return nextClaim_++;
}

uint32_t DecodeAhead::claimHelp() {
    if (helpClaim_ < nextClaim_) helpClaim_ = nextClaim_;
    if (helpClaim_ < discardBefore_) helpClaim_ = discardBefore_;
    while (helpClaim_ < jobCount_ &&
           (slot(helpClaim_).state != Job::State::Waiting || slot(helpClaim_).entry->compressedSize64() > HELP_LIMIT))
        ++helpClaim_;
    if (helpClaim_ == jobCount_) return NO_JOB;
    slot(helpClaim_).state = Job::State::Claimed;
    return helpClaim_++;
}

void DecodeAhead::runJob(AheadLane& lane, uint32_t job) {
    const CentralEntry& entry = *slot(job).entry;
    lock_->unlock();
    const AheadResult result = lane.decode(entry, job);
    lock_->lock();
    slot(job).result = result;
    slot(job).state = Job::State::Done;
    lock_->notifyAll();
}

bool DecodeAhead::wanted(uint32_t job) const { return !stopping_ && job >= discardBefore_; }

bool DecodeAhead::acceptPiece(uint32_t job, const uint8_t* data, uint32_t count) {
    // TEST wants only the CRC and the sums, which the lane's decoder keeps.
    if (!shipsData_) return wanted(job);
    const size_t size = recordSize(count);
    WorkLockHold hold(*lock_);
    size_t waste = 0;
    for (;;) {
        if (!wanted(job)) return false;
        if (ringUsed_ == 0) ringRead_ = ringWrite_ = 0;
        // The writer goes back to the ring's start early once what is in use would fit before the reader: a
        // run of small entries then keeps to the ring's first pages, and only a worker far ahead spreads
        // over the whole ring.
        const bool oneStretch = ringWrite_ >= ringRead_ && ringUsed_ == ringWrite_ - ringRead_;
        if (oneStretch && ringWrite_ >= EARLY_WRAP && ringRead_ >= ringUsed_ + size)
            waste = RING_SIZE - ringWrite_;
        else
            waste = RING_SIZE - ringWrite_ < size ? RING_SIZE - ringWrite_ : 0;
        if (RING_SIZE - ringUsed_ >= waste + size) break;
        lock_->wait();
    }
    if (waste != 0) {
        const RecordHeader wrap{WRAP, 0};
        std::memcpy(ring_.get() + ringWrite_, &wrap, sizeof wrap);
        ringUsed_ += waste;
        ringWrite_ = 0;
    }
    const RecordHeader header{job, count};
    std::memcpy(ring_.get() + ringWrite_, &header, sizeof header);
    std::memcpy(ring_.get() + ringWrite_ + sizeof header, data, count);
    ringWrite_ += size;
    if (ringWrite_ == RING_SIZE) ringWrite_ = 0;
    ringUsed_ += size;
    lock_->notifyAll();
    return true;
}

bool DecodeAhead::keepPiece(uint32_t job, const uint8_t* data, uint32_t count) {
    if (!wanted(job)) return false;
    KeptOutput* kept = keptOutputOf(job);
    if (!kept || count > kept->capacity - kept->length || kept->pieceCount == kept->pieceCapacity) {
        if (kept) kept->overflow = true;
        return false;
    }
    std::memcpy(kept->data.get() + kept->length, data, count);
    kept->length += count;
    kept->pieces[kept->pieceCount++] = count;
    return true;
}

DecodeAhead::KeptOutput* DecodeAhead::keptOutputOf(uint32_t job) {
    if (!kept_ || keptBytes_ == 0) return nullptr;
    for (uint32_t i = 0; i < KEPT_SLOTS; ++i)
        if (kept_[i].job == job) return &kept_[i];
    return nullptr;
}

void DecodeAhead::dropKeptBefore(uint32_t job) {
    if (!kept_ || keptBytes_ == 0) return;
    for (uint32_t i = 0; i < KEPT_SLOTS; ++i) {
        KeptOutput& kept = kept_[i];
        if (kept.job == NO_JOB || kept.job >= job) continue;
        keptBytes_ -= kept.capacity + 1;
        kept = KeptOutput{};
    }
}

bool DecodeAhead::passKept(const KeptOutput& kept, DecodedOutput& sink) {
    size_t at = 0;
    for (uint32_t i = 0; i < kept.pieceCount; ++i) {
        if (!sink.takePiece(kept.data.get() + at, kept.pieces[i])) return false;
        at += kept.pieces[i];
    }
    return true;
}

bool DecodeAhead::helpShipped() {
    // A free slot, and the next job no one has taken whose whole output fits beside what is kept.
    uint32_t room = 0;
    while (room < KEPT_SLOTS && kept_[room].job != NO_JOB) ++room;
    if (room == KEPT_SLOTS) return false;
    if (helpClaim_ < nextClaim_) helpClaim_ = nextClaim_;
    if (helpClaim_ < discardBefore_) helpClaim_ = discardBefore_;
    // A large entry is left to the worker; one that does not fit yet waits for room.
    while (helpClaim_ < jobCount_ &&
           (slot(helpClaim_).state != Job::State::Waiting || slot(helpClaim_).entry->compressedSize64() > HELP_LIMIT ||
            slot(helpClaim_).entry->uncompressedSize64() >= KEPT_LIMIT))
        ++helpClaim_;
    if (helpClaim_ == jobCount_) return false;
    const CentralEntry& entry = *slot(helpClaim_).entry;
    const uint64_t size = entry.uncompressedSize64();
    // One byte more than the data, so that an empty entry counts too.
    if (size + 1 > KEPT_LIMIT - keptBytes_) return false;
    const uint32_t job = helpClaim_++;
    slot(job).state = Job::State::Claimed;
    KeptOutput& kept = kept_[room];
    kept.job = job;
    kept.capacity = static_cast<size_t>(size);
    keptBytes_ += kept.capacity + 1;
    lock_->unlock();
    // The decoder passes a full window at a time, or a stored chunk, and the last piece.
    kept.pieceCapacity = static_cast<uint32_t>(size / STORED_CHUNK_SIZE) + 2;
    kept.data.reset(new (std::nothrow) uint8_t[kept.capacity + 1]);
    kept.pieces.reset(new (std::nothrow) uint32_t[kept.pieceCapacity]);
    AheadResult result;
    if (kept.data && kept.pieces) result = mainLane_->decode(entry, job);
    // What did not fit is decoded again by the main thread in its turn, from the archive.
    if (kept.overflow || !kept.data || !kept.pieces) result = AheadResult{};
    lock_->lock();
    slot(job).result = result;
    slot(job).state = Job::State::Done;
    lock_->notifyAll();
    return true;
}

bool DecodeAhead::frontRecord(RecordHeader& header) {
    while (ringUsed_ > 0) {
        std::memcpy(&header, ring_.get() + ringRead_, sizeof header);
        if (header.job != WRAP) return true;
        ringUsed_ -= RING_SIZE - ringRead_;
        ringRead_ = 0;
    }
    return false;
}

void DecodeAhead::popRecord(const RecordHeader& header) {
    const size_t size = recordSize(header.length);
    ringRead_ += size;
    if (ringRead_ == RING_SIZE) ringRead_ = 0;
    ringUsed_ -= size;
    // A worker waiting for room is woken once half the ring is free, not for every record read: behind a
    // run of small entries it would otherwise pass the lock back and forth for each.
    if (ringUsed_ <= RING_SIZE / 2) lock_->notifyAll();
}

bool DecodeAhead::take(const CentralEntry& entry, DecodedOutput& sink, AheadResult& result) {
    // The jobs stand in the loop's order: those of places the loop has passed are never taken.
    while (cursor_ < jobCount_ && slot(cursor_).position < visiting_) ++cursor_;
    if (cursor_ == jobCount_ || slot(cursor_).position != visiting_ || slot(cursor_).entry != &entry) return false;
    const uint32_t job = cursor_++;
    dropKeptBefore(job);
    const bool taken = shipsData_ ? takeShipped(job, sink, result) : takeChecked(job, result);
    return taken && result.kind != AheadResult::Kind::Unavailable;
}

bool DecodeAhead::takeShipped(uint32_t job, DecodedOutput& sink, AheadResult& result) {
    {
        // The worker stops on any job before this one and sends none of its pieces any more.
        WorkLockHold hold(*lock_);
        discardBefore_ = job;
        lock_->notifyAll();
    }
    for (;;) {
        RecordHeader header;
        const uint8_t* piece = nullptr;
        {
            WorkLockHold hold(*lock_);
            bool shipped = false;
            for (;;) {
                const bool any = frontRecord(header);
                if (any && header.job < job) {
                    popRecord(header);
                    continue;
                }
                shipped = any && header.job == job;
                // The worker finishes a job before it sends anything of the next one.
                if (shipped || slot(job).state == Job::State::Done) break;
                if (helpShipped()) continue;
                lock_->notifyAll();  // a worker waiting for room finds what was read meanwhile
                lock_->wait();
            }
            if (!shipped) {
                result = slot(job).result;
                if (KeptOutput* kept = keptOutputOf(job)) {
                    // Written without the lock, as below.
                    lock_->unlock();
                    const bool accepted = result.kind == AheadResult::Kind::Unavailable || passKept(*kept, sink);
                    lock_->lock();
                    dropKeptBefore(job + 1);
                    if (!accepted) refuseOutput(job, result);
                }
                return true;
            }
            // The piece stays in the ring, out of the worker's reach, until it is written; the lock is not
            // held meanwhile, so that an end of the run in the writing finds it free.
            piece = ring_.get() + ringRead_ + sizeof header;
        }
        const bool accepted = sink.takePiece(piece, header.length);
        WorkLockHold hold(*lock_);
        popRecord(header);
        if (!accepted) {
            refuseOutput(job, result);
            return true;
        }
    }
}

void DecodeAhead::refuseOutput(uint32_t job, AheadResult& result) {
    // As on one thread, nothing more of the entry is decoded once the disk is full.
    discardBefore_ = job + 1;
    lock_->notifyAll();
    result = AheadResult{};
    result.kind = AheadResult::Kind::OutputFailed;
}

bool DecodeAhead::takeChecked(uint32_t job, AheadResult& result) {
    WorkLockHold hold(*lock_);
    discardBefore_ = job;
    for (;;) {
        const Job::State state = slot(job).state;
        if (state == Job::State::Done) break;
        if (state == Job::State::Waiting) {
            slot(job).state = Job::State::Claimed;
            runJob(*mainLane_, job);
            continue;
        }
        // The worker has it: the main thread decodes the next ones meanwhile, each result kept for its turn.
        const uint32_t next = claimHelp();
        if (next != NO_JOB) {
            runJob(*mainLane_, next);
            continue;
        }
        lock_->wait();
    }
    result = slot(job).result;
    return true;
}
