#pragma once
// A second thread, and the lock and the wake-up through which work passes between it and the main thread.
// The C++ library's thread would end the program when it cannot start one (the stub throws nothing); here
// a failed start is an answer, and the run stays on one thread.
#include <memory>

class WorkerThread {
public:
    WorkerThread();
    // Waits for the thread, when one was started and not yet waited for.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body(argument) on a new thread that has every signal blocked, so that Ctrl-C, TERM and HUP
    // reach the main thread as in a run of one thread. False when the thread cannot be had.
    bool start(void (*body)(void*), void* argument);
    // Waits for the thread to end; nothing when none runs.
    void join();

    struct Handle;

private:
    std::unique_ptr<Handle> handle_;
};

// A mutex with one condition beside it.
class WorkLock {
public:
    // nullptr when memory cannot be had.
    static std::unique_ptr<WorkLock> create();
    ~WorkLock();
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

    void lock();
    void unlock();
    // Held on entry and on return: lets go of the lock until notifyAll (or a spurious wake-up).
    void wait();
    void notifyAll();

private:
    struct State;
    explicit WorkLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Holds a WorkLock for a scope.
class WorkLockHold {
public:
    explicit WorkLockHold(WorkLock& lock) : lock_(lock) { lock_.lock(); }
    ~WorkLockHold() { lock_.unlock(); }
    WorkLockHold(const WorkLockHold&) = delete;
    WorkLockHold& operator=(const WorkLockHold&) = delete;

private:
    WorkLock& lock_;
};

// The processors this process may run on (at least 1).
unsigned platformProcessorCount();
// Whether the run takes a second thread: TAVRO_THREADS=1 keeps it on one, 2 or more asks for the second
// even on one processor (so that its path can be tried anywhere); otherwise two processors or more do.
bool platformSecondThreadWanted();
