#pragma once
// Mutexes whose waits are bounded. When a wait runs out, the caller's sink receives the
// system's text "<Class>::<Method>: timeout acquiring <Name> lock."; the caller then either
// keeps waiting (the default) or gives the operation up. Guarded data is never touched
// without the lock.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/sync/event.h"

namespace orvalis::sync {

// A named mutex for one process. Like the Windows mutexes it replaces, the owning thread
// may take it again (each acquisition needs its release).
class TimedMutex {
  public:
    explicit TimedMutex(std::string name = {}) : name_(std::move(name)) {}
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    const std::string& Name() const { return name_; }
    void lock() { TryLockFor(kInfinite); }
    bool try_lock() { return TryLockFor(0); }
    void unlock();
    bool TryLockFor(DWORD timeoutMs);

  private:
    // Built on a plain mutex and condition variable rather than the standard timed mutexes,
    // whose timed waits ThreadSanitizer does not follow.
    std::string name_;
    std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    unsigned count_ = 0;
};

enum class OnTimeout {
    KeepWaiting,  // report, then wait again (reporting again after every further period)
    GiveUp,       // report and return without the lock
};

using TimeoutSink = std::function<void(const std::string& text)>;

// "<where>: timeout acquiring <name> lock." ("<where>: timeout acquiring lock." without a name).
std::string TimeoutText(std::string_view where, std::string_view lockName);

// Takes `m`, waiting `timeoutMs` at a time. True when the lock is held; false only with
// OnTimeout::GiveUp after a time-out was reported. `text` is what the sink receives.
bool AcquireTimed(TimedMutex& m, DWORD timeoutMs, const std::string& text, const TimeoutSink& sink,
                  OnTimeout onTimeout = OnTimeout::KeepWaiting);

// The guard: holds the lock from construction (unless it gave up) to destruction.
class TimedLock {
  public:
    // The text is built from `where` ("CSNMPDevice::AddItem") and the mutex's name.
    TimedLock(TimedMutex& m, DWORD timeoutMs, std::string_view where, const TimeoutSink& sink,
              OnTimeout onTimeout = OnTimeout::KeepWaiting);
    // For the few places whose text does not follow the pattern.
    struct Text {
        std::string text;
    };
    TimedLock(TimedMutex& m, DWORD timeoutMs, const Text& text, const TimeoutSink& sink,
              OnTimeout onTimeout = OnTimeout::KeepWaiting);
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;
    ~TimedLock();

    bool OwnsLock() const { return owns_; }
    explicit operator bool() const { return owns_; }
    void Unlock();

  private:
    TimedMutex& m_;
    bool owns_ = false;
};

}  // namespace orvalis::sync
