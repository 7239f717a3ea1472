/*
 * Every event shares one mutex. A waiting thread puts a Waiter on its stack, registers it with
 * each event it waits on together with that event's index, and sleeps on the Waiter's own
 * condition variable. Set and Pulse release registered waiters in arrival order by filling
 * `fired`. The first event to fill it wins, and later events skip that waiter. An auto-reset Set
 * that finds nobody to release is kept in `signaled_` until the next wait consumes it.
 */
#include "platform/sync/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvalis::sync {
namespace {

// One mutex for all events: a thread waiting on several events must see every one of them
// change under the same lock, and events are far too few and quiet for this to matter.
std::mutex& EventsMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

struct Event::Waiter {
    std::condition_variable cv;
    std::optional<std::size_t> fired;  // index of the event that released the waiter
};

Event::Event(Mode mode, bool initiallySet) : manual_(mode == Mode::ManualReset), signaled_(initiallySet) {}

Event::~Event() = default;

// Skips waiters that another event has already released but that have not yet woken and removed
// themselves. Returning false tells Set to keep the signal.
bool Event::ReleaseOne() {
    for (auto& [waiter, index] : waiters_) {
        if (!waiter->fired) {
            waiter->fired = index;
            waiter->cv.notify_one();
            return true;
        }
    }
    return false;
}

void Event::ReleaseAll() {
    for (auto& [waiter, index] : waiters_) {
        if (!waiter->fired) {
            waiter->fired = index;
            waiter->cv.notify_one();
        }
    }
}

void Event::Set() {
    std::lock_guard lock(EventsMutex());
    if (manual_) {
        signaled_ = true;
        ReleaseAll();
    } else if (!ReleaseOne()) {
        signaled_ = true;
    }
}

void Event::Reset() {
    std::lock_guard lock(EventsMutex());
    signaled_ = false;
}

void Event::Pulse() {
    std::lock_guard lock(EventsMutex());
    if (manual_) {
        ReleaseAll();
    } else {
        ReleaseOne();
    }
    signaled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(EventsMutex());
    return signaled_;
}

std::size_t Event::Waiters() const {
    std::lock_guard lock(EventsMutex());
    return static_cast<std::size_t>(
        std::count_if(waiters_.begin(), waiters_.end(), [](const auto& w) { return !w.first->fired; }));
}

WaitResult Event::Wait(DWORD timeoutMs) {
    Event* self = this;
    return WaitForAny(std::span<Event* const>(&self, 1), timeoutMs) ? WaitResult::Signaled
                                                                    : WaitResult::Timeout;
}

std::optional<std::size_t> WaitForAny(std::span<Event* const> events, DWORD timeoutMs) {
    std::unique_lock lock(EventsMutex());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Events are checked in index order, so the lowest signalled index wins, and only an
        // auto-reset event is consumed.
        if (events[i]->signaled_) {
            if (!events[i]->manual_) {
                events[i]->signaled_ = false;
            }
            return i;
        }
    }
    if (timeoutMs == 0 || events.empty()) {
        return std::nullopt;
    }
    Event::Waiter waiter;
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i]->waiters_.emplace_back(&waiter, i);
    }
    auto released = [&] { return waiter.fired.has_value(); };
    if (timeoutMs == kInfinite) {
        waiter.cv.wait(lock, released);
    } else {
        waiter.cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                             released);
    }
    // The registration is removed from every event under the lock before the stack Waiter goes
    // away; on timeout `fired` is still empty.
    for (Event* e : events) {
        std::erase_if(e->waiters_, [&](const auto& entry) { return entry.first == &waiter; });
    }
    return waiter.fired;
}

}  // namespace orvalis::sync
