/*
 * Starts one worker thread over pthreads with every signal blocked for it, and wraps a mutex and
 * condition variable through which threads pass work. start packs the body and its argument into a
 * Handle that runBody unpacks on the new thread; join waits and frees it, and the destructor
 * joins. The processor count and TAVRO_THREADS decide whether the second thread is wanted.
 */
#include "platform/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/process.h"

struct WorkerThread::Handle {
    pthread_t thread;
    void (*body)(void*);
    void* argument;
};

namespace {

void* runBody(void* raw) {
    auto* handle = static_cast<WorkerThread::Handle*>(raw);
    handle->body(handle->argument);
    return nullptr;
}

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { join(); }

bool WorkerThread::start(void (*body)(void*), void* argument) {
    if (handle_) return false;
    // A failed allocation answers false instead of throwing.
    std::unique_ptr<Handle> handle(new (std::nothrow) Handle{pthread_t{}, body, argument});
    if (!handle) return false;
    // The new thread inherits the mask in force at its start: block everything for it, then restore ours.
    sigset_t all, previous;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
    const bool started = pthread_create(&handle->thread, nullptr, runBody, handle.get()) == 0;
    // Restored whether or not the thread started, so the caller's mask never stays fully blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) return false;
    // Only a started thread is kept, so a later start answers false and join waits only for a real
    // thread.
    handle_ = std::move(handle);
    return true;
}

void WorkerThread::join() {
    if (!handle_) return;
    pthread_join(handle_->thread, nullptr);
    // Cleared after the wait, so a second join, or the destructor after join, does nothing.
    handle_.reset();
}

struct WorkLock::State {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

WorkLock::WorkLock(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WorkLock> WorkLock::create() {
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (!state) return nullptr;
    return std::unique_ptr<WorkLock>(new (std::nothrow) WorkLock(std::move(state)));
}

WorkLock::~WorkLock() {
    pthread_cond_destroy(&state_->condition);
    pthread_mutex_destroy(&state_->mutex);
}

void WorkLock::lock() { pthread_mutex_lock(&state_->mutex); }

void WorkLock::unlock() { pthread_mutex_unlock(&state_->mutex); }

void WorkLock::wait() { pthread_cond_wait(&state_->condition, &state_->mutex); }

void WorkLock::notifyAll() { pthread_cond_broadcast(&state_->condition); }

unsigned platformProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity set counts only processors this process may use; the online count, then 1, are
    // fallbacks.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool platformSecondThreadWanted() {
    const char* value = platformEnvironmentValue("TAVRO_THREADS");
    // Only all digits count: "1" keeps one thread, "3" asks for two, while "x" or "2a" fall back
    // to the processor count.
    if (value && value[0] >= '0' && value[0] <= '9') {
        char* end = nullptr;
        const unsigned long count = std::strtoul(value, &end, 10);
        if (*end == '\0') return count >= 2;
    }
    return platformProcessorCount() >= 2;
}
