#include "snmp/item_base.h"

#include <atomic>

namespace orvalis::snmp {

std::uint64_t CItemBase::NextOidStamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace orvalis::snmp
