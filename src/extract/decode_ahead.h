#pragma once
// The second core for TEST and EXTRACT. A worker thread reads, decrypts, decodes and checks the entries the
// loop comes to after the one in hand; the main thread takes each entry's results in the loop's order and
// reports them exactly as a run on one thread would. The worker never writes to the console or the disk
// and never calls the messages: what it finds (the decoded pieces, the CRC, the data sums, the decoder's
// verdict, a read of the archive that failed) are values that the main thread consumes, or throws away
// unseen for an entry the run does not decode after all (skipped, refused, or the run stopped).
//
// EXTRACT passes the decoded pieces through a ring of RING_SIZE bytes, so that the worker is never more
// than that far ahead of what is written. TEST keeps no decoded byte. In both, the main thread, while the
// worker holds the entry it waits for, decodes the next small entries itself: EXTRACT keeps their pieces
// (at most KEPT_LIMIT bytes in all) until their turn.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/directory_chunk.h"
#include "extract/entry_decoder.h"
#include "platform/platform_file.h"

class ArchiveContext;
class AheadLane;
class WorkLock;
class WorkerThread;
struct CentralEntry;
struct RunSettings;

// What the decoding ahead of one entry came to.
struct AheadResult {
    enum class Kind {
        Unavailable,   // not decoded as the main thread would read it: the main thread decodes it itself
        Decoded,       // decode holds the decoder's verdict; crc and the sums are those of the data
        ReadFailed,    // the archive failed (readError) after the pieces already consumed
        OutputFailed,  // the main thread's output refused a piece: the disk is full
        Dropped,       // stopped because the run no longer wants it; never consumed
    };
    Kind kind = Kind::Unavailable;
    DecodeResult decode;
    uint32_t crc = 0;
    uint16_t dataSum = 0;
    uint16_t dataXor = 0;
    unsigned readError = 0;
};

class DecodeAhead {
public:
    static constexpr size_t RING_SIZE = size_t{4} << 20;

    // nullptr when the run stays on one thread: TAVRO_THREADS=1, one processor (TAVRO_THREADS=2 or more
    // asks for the worker all the same), a command other than TEST and EXTRACT, a split set, an extraction
    // limited to new or newer files (whose choice looks at the disk as it goes), or no memory.
    static std::unique_ptr<DecodeAhead> create(const ArchiveContext& context, const RunSettings& settings);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The plan holds the jobs of at most this many entries at a time: the loop plans a window of entries
    // ahead of the one in hand (the directory chunk in hand and the next), as it goes.
    static constexpr uint32_t PLAN_ROOM = 2 * DIRECTORY_CHUNK_ENTRIES;

    // In the loop's order, each entry the loop may decode, with its place in that order; the entries the
    // worker cannot decode as the main thread would (an encrypted one whose password is still to be asked,
    // an unknown method) are left out. Entries may be planned once the worker runs, while the plan has room.
    void plan(const CentralEntry& entry, uint32_t position);
    // Wakes the worker for what was planned since: after a block of plan calls, not after each.
    void wake();
    // The count of jobs planned so far: the mark for retire.
    uint32_t planned() const { return jobCount_; }
    // Every entry planned before the mark is behind the loop: its job is thrown away, and once no lane
    // decodes it any more its entry may go and its room is planned again.
    void retire(uint32_t mark);
    // No entry is planned any more: the worker ends when it has no job left.
    void closePlan();
    // Starts the worker; false when no thread can be had (the run stays on one) or the closed plan is empty.
    bool start();
    // The loop is at the entry of this place in its order; no entry before it is taken any more.
    void visit(uint32_t position) { visiting_ = position; }
    // The entry's results, its decoded pieces handed to sink in order first. Every planned entry before it
    // is thrown away. False when the entry is not planned or the worker could not decode it as the main
    // thread would: the main thread decodes it then, from the archive stream where it stands.
    bool take(const CentralEntry& entry, DecodedOutput& sink, AheadResult& result);
    // Ends the worker and waits for it; the plan's remaining results are thrown away.
    void stop();

    // The lanes' side.
    bool acceptPiece(uint32_t job, const uint8_t* data, uint32_t count);
    // The main thread's lane in EXTRACT: the piece joins the job's kept output.
    bool keepPiece(uint32_t job, const uint8_t* data, uint32_t count);
    bool wanted(uint32_t job) const;

private:
    struct Job;
    struct KeptOutput;
    struct RecordHeader {
        uint32_t job;
        uint32_t length;
    };
    static constexpr size_t EARLY_WRAP = size_t{512} << 10;
    static constexpr uint32_t WRAP = 0xFFFFFFFFu;  // the record that sends the reader back to the ring's start
    static constexpr uint32_t NO_JOB = 0xFFFFFFFFu;
    static constexpr uint64_t HELP_LIMIT = uint64_t{1} << 20;  // packed bytes
    static constexpr uint32_t BATCH_JOBS = 64;
    static constexpr uint64_t BATCH_BYTES = 64 * 1024;   // packed bytes
    static constexpr size_t KEPT_LIMIT = RING_SIZE / 2;  // decoded bytes the main thread holds ahead
    static constexpr uint32_t KEPT_SLOTS = 64;           // entries the main thread holds ahead

    DecodeAhead(const ArchiveContext& context, const RunSettings& settings);
    static void workerBody(void* self);
    void work();
    Job& slot(uint32_t job) const;
    // With the lock held: the next job no one has taken, marked as taken; NO_JOB when none is left.
    uint32_t claimNext();
    // With the lock held: for the main thread while it waits, the next job no one has taken that is small
    // enough not to keep it from its turn for long (a large entry left for the worker); NO_JOB for none.
    uint32_t claimHelp();
    // Decodes the job on lane without the lock and keeps its result; the lock is held on entry and on return.
    void runJob(AheadLane& lane, uint32_t job);
    // The worker in TEST: the job first, claimed, and the small ones after it, decoded in one go.
    void runBatch(uint32_t first);
    // EXTRACT, with the lock held: the main thread decodes the next small job no one has taken into a kept
    // output of its own; false when there is none, or no room for one.
    bool helpShipped();
    // The main thread's kept output of the job, nullptr when it has none.
    KeptOutput* keptOutputOf(uint32_t job);
    // Passes the kept pieces to sink; false when it refused one.
    static bool passKept(const KeptOutput& kept, DecodedOutput& sink);
    // Frees the kept outputs of the jobs before job.
    void dropKeptBefore(uint32_t job);
    bool takeShipped(uint32_t job, DecodedOutput& sink, AheadResult& result);
    // With the lock held: the output refused a piece of the job, which ends as OutputFailed.
    void refuseOutput(uint32_t job, AheadResult& result);
    bool takeChecked(uint32_t job, AheadResult& result);
    // With the lock held: the first record of the ring, past any wrap; false when it is empty.
    bool frontRecord(RecordHeader& header);
    void popRecord(const RecordHeader& header);

    const ArchiveContext& context_;
    const RunSettings& settings_;
    bool shipsData_ = false;  // EXTRACT: the decoded pieces reach the main thread
    // A ring of PLAN_ROOM jobs: job j stands at j % PLAN_ROOM while it is from retired_ to jobCount_.
    std::unique_ptr<Job[]> jobs_;
    uint32_t jobCount_ = 0;  // under the lock once the worker runs
    uint32_t retired_ = 0;   // the main thread's: the jobs before it hold no room
    uint32_t cursor_ = 0;    // the main thread's: no job before it is taken any more
    uint32_t visiting_ = 0;  // the main thread's: the loop's place
    bool started_ = false;
    bool planClosed_ = false;  // under the lock once the worker runs
    PlatformHandle handle_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<AheadLane> workerLane_;
    std::unique_ptr<AheadLane> mainLane_;  // the main thread decodes too
    std::unique_ptr<KeptOutput[]> kept_;   // EXTRACT: the main thread's outputs; its own, never locked
    size_t keptBytes_ = 0;
    std::unique_ptr<WorkLock> lock_;
    std::unique_ptr<WorkerThread> thread_;
    // Under the lock (the atomics are also read without it, by a lane deciding whether to go on).
    uint32_t nextClaim_ = 0;
    uint32_t helpClaim_ = 0;  // the main thread's search for a job to help with
    std::atomic<uint32_t> discardBefore_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<uint8_t[]> ring_;
    size_t ringRead_ = 0;
    size_t ringWrite_ = 0;
    size_t ringUsed_ = 0;
};

// Stops the decoding ahead of the run, if any; for the end of the process, which must not leave the worker
// reading what is being torn down.
void stopDecodeAhead();
