#include "server/process_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orvalis::server {

namespace {

// Two arenas: the main one, and one that the threads serving clients and polling devices share.
constexpr int kArenas = 2;
// Blocks from this size on are mapped on their own and go back to the system when freed. Set
// explicitly, the threshold stays put; left to itself it rises after the first large block that is
// freed, and later large, short-lived blocks then leave holes between small long-lived ones.
constexpr int kMapThreshold = 128 * 1024;
// Giving free pages back takes a millisecond or so for a heap of tens of megabytes.
constexpr auto kTrimInterval = std::chrono::seconds(10);

void TrimPeriodically(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
        // Wakes early only when the program ends.
        wake.wait_for(lock, stop, kTrimInterval, [] { return false; });
        if (stop.stop_requested())
            return;
        ::malloc_trim(0);
    }
}

std::jthread StartTrimming() {
    // The thread takes no signals: the program waits for its stop signals on its main thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::jthread trimmer(TrimPeriodically);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_setname_np(trimmer.native_handle(), "memory-trim");
    return trimmer;
}

}  // namespace

void SetUpProcessMemory() {
    ::mallopt(M_ARENA_MAX, kArenas);
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    static std::jthread trimmer = StartTrimming();
}

}  // namespace orvalis::server
