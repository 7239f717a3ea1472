#pragma once
// Limits of one script run: a deadline, checked by the script engine while it executes, and a
// cap on the memory the run may add to its heap. Installed as the heap's user data.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvalis::equations {

class ScriptGuard {
  public:
    // A run that has not finished by then is stopped (it then fails).
    static constexpr std::chrono::milliseconds kRunTime{50};
    // Bytes a run may allocate beyond what its heap held when it started.
    static constexpr std::size_t kRunAllowance = 4u << 20;

    // Arms the limits for one run; Disarm lifts them (heap set-up and clean-up run without).
    void Arm();
    void Disarm() { armed_ = false; }
    bool TimedOut() const { return tripped_; }

    // Called by the engine: every few thousand steps (always checks the clock) and on every
    // property access of built-in loops (checks the clock now and then).
    bool CheckTime();
    bool CheckTimeSometimes() {
        if (!armed_)
            return false;
        if (tripped_)
            return true;
        if (--countdown_ != 0)
            return false;
        return CheckTime();
    }

    // Heap allocation functions (Duktape's allocator signature), with this guard as udata.
    static void* Alloc(void* udata, std::size_t size);
    static void* Realloc(void* udata, void* ptr, std::size_t size);
    static void Free(void* udata, void* ptr);

    std::size_t BytesInUse() const { return bytes_; }

  private:
    bool Allows(std::size_t more) const;

    bool armed_ = false;
    bool tripped_ = false;
    std::uint32_t countdown_ = 1;
    std::int64_t deadlineNs_ = 0;
    std::size_t bytes_ = 0;
    std::size_t limit_ = 0;
};

}  // namespace orvalis::equations
