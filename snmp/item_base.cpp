/*
 * Sets a tag's OID, records whether its object has a binary syntax, and stamps it from a
 * process-wide counter that starts at 1.
 */
#include "snmp/item_base.h"

#include <atomic>

#include "snmp/value_syntax.h"

namespace orvalis::snmp {

void CItemBase::SetOid(std::string oid) {
    m_bBinarySyntax = HasBinarySyntax(oid);
    m_strOid = std::move(oid);
    m_oidStamp = NextOidStamp();
}

std::uint64_t CItemBase::NextOidStamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace orvalis::snmp
