/*
 * Provides a recursive mutex built from a plain mutex and a condition variable. `owner_` and
 * `count_` change only under `m_`, and waiters sleep until `count_` is 0. AcquireTimed repeats
 * bounded waits, passing each time-out to a sink. TimedLock first tries without waiting and builds
 * the report text only on contention; it releases on destruction when it owns the lock.
 */
#include "platform/sync/timed_lock.h"

#include <chrono>

namespace orvalis::sync {

bool TimedMutex::TryLockFor(DWORD timeoutMs) {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(m_);
    // The owner re-enters without waiting: taking it twice makes `count_` 2, which needs two
    // unlocks.
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return true;
    }
    auto isFree = [this] { return count_ == 0; };
    // A timeout of 0 gives a deadline of now, so wait_until returns at once with the result of
    // isFree.
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, isFree);
    } else if (!cv_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                               isFree)) {
        return false;
    }
    owner_ = self;
    count_ = 1;
    return true;
}

void TimedMutex::unlock() {
    std::lock_guard lock(m_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) {
        return;  // not ours to release
    }
    // Only the last release frees the mutex, resetting `owner_` and waking one waiter.
    if (--count_ == 0) {
        owner_ = {};
        cv_.notify_one();
    }
}

std::string TimeoutText(std::string_view where, std::string_view lockName) {
    std::string text(where);
    text += ": timeout acquiring ";
    if (!lockName.empty()) {
        text += lockName;
        text += ' ';
    }
    text += "lock.";
    return text;
}

bool AcquireTimed(TimedMutex& m, DWORD timeoutMs, const std::string& text, const TimeoutSink& sink,
                  OnTimeout onTimeout) {
    // Under KeepWaiting, every failed period reports again. With 5000 ms against a lock held for
    // 12 s, the sink runs twice before the lock is taken.
    while (!m.TryLockFor(timeoutMs)) {
        if (sink) {
            sink(text);
        }
        if (onTimeout == OnTimeout::GiveUp) {
            return false;
        }
    }
    return true;
}

TimedLock::TimedLock(TimedMutex& m, DWORD timeoutMs, std::string_view where, const TimeoutSink& sink,
                     OnTimeout onTimeout)
    : m_(m) {
    // Building the text only when needed keeps the common, uncontended path cheap.
    if (m.TryLockFor(0)) {
        owns_ = true;
        return;
    }
    // Reaching this point means the zero-wait try failed, so the text is built once for all the
    // time-outs that follow.
    owns_ = AcquireTimed(m, timeoutMs, TimeoutText(where, m.Name()), sink, onTimeout);
}

TimedLock::TimedLock(TimedMutex& m, DWORD timeoutMs, const Text& text, const TimeoutSink& sink,
                     OnTimeout onTimeout)
    : m_(m), owns_(AcquireTimed(m, timeoutMs, text.text, sink, onTimeout)) {}

TimedLock::~TimedLock() {
    Unlock();
}

// `owns_` is cleared first, so the destructor does not release again after an explicit Unlock.
void TimedLock::Unlock() {
    if (owns_) {
        owns_ = false;
        m_.unlock();
    }
}

}  // namespace orvalis::sync
