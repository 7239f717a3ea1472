#pragma once
// Events as the engine's threads use them: manual or automatic reset, set, reset, pulse,
// and waits with a time limit on one event or on the first of several.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>

#include "platform/com/hresult.h"

namespace orvalis::sync {

// A wait without a time limit.
constexpr DWORD kInfinite = 0xFFFFFFFF;

enum class WaitResult { Signaled, Timeout };

class Event {
  public:
    enum class Mode { ManualReset, AutoReset };

    explicit Event(Mode mode, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    // Manual reset: signalled until Reset, every waiter is released. Auto reset: releases
    // exactly one waiter; with none waiting it stays signalled until one arrives.
    void Set();
    void Reset();
    // Releases the threads waiting right now (all of them for manual reset, one for auto
    // reset) and leaves the event reset; with nobody waiting it does nothing.
    void Pulse();
    bool IsSet() const;
    // Threads waiting on the event right now (for tests and diagnostics).
    std::size_t Waiters() const;

    WaitResult Wait(DWORD timeoutMs = kInfinite);

  private:
    friend std::optional<std::size_t> WaitForAny(std::span<Event* const> events, DWORD timeoutMs);
    struct Waiter;
    bool ReleaseOne();
    void ReleaseAll();

    const bool manual_;
    bool signaled_;
    std::deque<std::pair<Waiter*, std::size_t>> waiters_;  // first come, first released
};

// Waits until one of `events` is signalled and returns its index (the lowest index when
// several are), consuming the signal of an auto-reset event; nullopt on timeout.
std::optional<std::size_t> WaitForAny(std::span<Event* const> events, DWORD timeoutMs = kInfinite);

}  // namespace orvalis::sync
