/*
 * Keeps the library's object and lock counters as statics created on first use.
 */
#include "store/com_object.h"

namespace stockroll {

std::atomic<long>& LiveObjects() {
    static std::atomic<long> count{0};
    return count;
}

std::atomic<long>& ServerLocks() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace stockroll
