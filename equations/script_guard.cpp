/*
 * Enforces the per-run limits of ScriptGuard and supplies the C hooks the engine calls. Arm sets a
 * deadline and a byte cap measured from what the heap holds at that moment. The allocator
 * functions put a size header in front of each block, so bytes_ stays the live total across Alloc,
 * Realloc and Free, and they refuse growth past the cap while armed. The timing hooks lead into
 * CheckTime, which latches tripped_ so that every later check also fails. A stack-depth probe and
 * a fast parser for plain decimal number texts complete the hooks.
 */
#include "equations/script_guard.h"

#include <pthread.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orvalis::equations {
namespace {

// Reading the clock costs more than a countdown step, so CheckTimeSometimes reads it only once in
// this many calls.
constexpr std::uint32_t kChecksBetweenClockReads = 1024;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every block carries its size in front, so the guard can count what the heap holds.
struct alignas(16) BlockHeader {
    // alignas(16) makes the header 16 bytes, so header + 1 keeps whatever 16-byte alignment
    // malloc's result has.
    std::size_t size;
};

}  // namespace

void ScriptGuard::Arm() {
    armed_ = true;
    // Clearing tripped_ drops the latch left by an earlier timed-out run.
    tripped_ = false;
    countdown_ = kChecksBetweenClockReads;
    deadlineNs_ = NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kRunTime).count();
    // The cap is relative: a heap already holding 3 MiB gets limit_ = 3 MiB + 4 MiB, so each run
    // may add kRunAllowance however much earlier runs left behind.
    limit_ = bytes_ + kRunAllowance;
}

bool ScriptGuard::CheckTime() {
    if (!armed_)
        return false;
    if (tripped_)
        return true;  // keeps failing until the run has unwound completely
    // Resetting here means the countdown in CheckTimeSometimes starts over after every real clock
    // read, whichever hook caused it.
    countdown_ = kChecksBetweenClockReads;
    if (NowNs() >= deadlineNs_)
        tripped_ = true;
    return tripped_;
}

bool ScriptGuard::Allows(std::size_t more) const {
    // Checking more <= limit_ first lets the test subtract instead of adding, so bytes_ + more
    // never overflows; with limit_ 7 MiB, bytes_ 6 MiB and more 2 MiB it asks 6 <= 5 and refuses.
    // An unarmed guard allows everything, so set-up and clean-up are unbounded.
    return !armed_ || (more <= limit_ && bytes_ <= limit_ - more);
}

void* ScriptGuard::Alloc(void* udata, std::size_t size) {
    auto* guard = static_cast<ScriptGuard*>(udata);
    // A zero-size request returns null and counts nothing.
    if (size == 0)
        return nullptr;
    // The second test keeps sizeof(BlockHeader) + size from wrapping around.
    if (!guard->Allows(size) || size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        return nullptr;
    header->size = size;
    guard->bytes_ += size;
    // The caller gets the address just past the header; Free and Realloc step back one header to
    // read the size.
    return header + 1;
}

void* ScriptGuard::Realloc(void* udata, void* ptr, std::size_t size) {
    auto* guard = static_cast<ScriptGuard*>(udata);
    if (!ptr)
        return Alloc(udata, size);
    if (size == 0) {
        Free(udata, ptr);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(ptr) - 1;
    const std::size_t old = header->size;
    // Only growth is checked, and only by the increase; shrinking always proceeds.
    if (size > old && (!guard->Allows(size - old) || size > SIZE_MAX - sizeof(BlockHeader)))
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    // A failed realloc leaves the old block intact, so bytes_ and the header stay as they were.
    if (!moved)
        return nullptr;
    moved->size = size;
    // Adjusting by the difference keeps bytes_ equal to the sum of live block sizes.
    guard->bytes_ = guard->bytes_ - old + size;
    return moved + 1;
}

void ScriptGuard::Free(void* udata, void* ptr) {
    if (!ptr)
        return;
    auto* guard = static_cast<ScriptGuard*>(udata);
    auto* header = static_cast<BlockHeader*>(ptr) - 1;
    guard->bytes_ -= header->size;
    std::free(header);
}

}  // namespace orvalis::equations

// Hooks compiled into the engine (see duktape/duk_overrides.h).
using orvalis::equations::ScriptGuard;

extern "C" int equatron_duk_timed_out(void* udata) {
    // Returning 1 tells the engine to stop; with no guard as udata it never stops.
    return udata && static_cast<ScriptGuard*>(udata)->CheckTime() ? 1 : 0;
}

extern "C" int equatron_duk_native_check(void* udata) {
    // The cheaper check: only every kChecksBetweenClockReads-th call reads the clock.
    return udata && static_cast<ScriptGuard*>(udata)->CheckTimeSometimes() ? 1 : 0;
}

extern "C" int equatron_duk_stack_low(void) {
    // The lowest address this thread's stack may reach before the engine refuses to go deeper.
    thread_local const char* floor = [] {
        // The floor is worked out once per thread when this thread_local is first initialised.
        pthread_attr_t attr;
        void* base = nullptr;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &base, &size);
            pthread_attr_destroy(&attr);
        }
        // If the stack bounds cannot be read, floor stays null and the probe never reports a low
        // stack.
        if (!base || size == 0)
            return static_cast<const char*>(nullptr);
        // A stack of at least 1 MiB keeps 256 KiB in reserve, a smaller one a quarter: 8 MiB gives
        // a floor 256 KiB above base, 512 KiB gives 128 KiB.
        const std::size_t reserve = size >= (1u << 20) ? (256u << 10) : size / 4;
        return static_cast<const char*>(base) + reserve;
    }();
    // The current frame's address stands for how deep the thread is; reaching below the floor
    // counts as too deep.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return floor && here < floor ? 1 : 0;
}

extern "C" int equatron_duk_parse_decimal(const char* text, unsigned long length, double* out) {
    // Only "[+-]digits[.digits][e[+-]digits]" without blanks; everything else (blanks, hex,
    // "Infinity", leading zeros before digits, out-of-range exponents) takes the general path.
    if (length == 0 || length > 64)
        return 0;
    const char* p = text;
    const char* end = text + length;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
        return 0;
    // A leading zero may be followed only by '.', an exponent or nothing: '007' goes the general
    // path, while '0', '0.5' and '0e1' pass.
    if (*p == '0' && p + 1 < end && p[1] != '.' && p[1] != 'e' && p[1] != 'E')
        return 0;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9')
        ++q;
    // Fraction digits may be absent, so '1.' passes; '-.5' was refused earlier because a digit
    // must come first.
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        // An exponent needs a digit: '1e' and '1e+' are refused.
        if (q == end || *q < '0' || *q > '9')
            return 0;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    }
    // q must land exactly on end, so any trailing text such as '12,5' is refused.
    if (q != end)
        return 0;
    double value = 0;
    // from_chars takes no leading '+', so parsing starts after the sign and the sign is applied
    // afterwards, which also gives -0 for '-0'.
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    // An out-of-range text such as '1e309' makes from_chars report an error, and the text then
    // takes the general path.
    if (result.ec != std::errc() || result.ptr != end)
        return 0;
    *out = negative ? -value : value;
    return 1;
}
