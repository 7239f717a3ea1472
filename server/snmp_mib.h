#pragma once
// CSNMPMib: one OPC item of the server. Besides the toolkit's item data (value, canonical type,
// timestamp, quality, access rights) it holds what the engine needs to poll, read and write the
// tag, taken from the configuration when the item space is built and never changed afterwards,
// so that any thread may read these fields without a lock.

#include <string>
#include <vector>

#include "opc/toolkit/tk_item.h"
#include "platform/com/bstr.h"

namespace orvalis::server {

enum MibItemClass : LONG {
    MIB_TAG_ITEM = 0,
    MIB_STATIC_POINT = 1,
    MIB_HISTORY_ITEM = 2,
};

// The item of each SNMP device that shows whether the device answers.
inline constexpr const char* kStatusItemName = "$KestrelDeviceStatus";

class CSNMPMib : public CTKItem {
  public:
    // The configuration, in the order the item space fills it.
    std::string m_strCommunity;
    // The tag's object id; for a tag of a derived device its rewritten equation.
    std::string m_strObjectId;
    std::string m_strDescription;
    LONG m_lIndex = 0;
    std::string m_strAddress;
    LONG m_lDeviceType = 0;  // DEVTYPE of the item's device
    LONG m_lDerived = 0;
    LONG m_lSnmpType = 0;
    // The trap tag's object id for a trap item or trap variable; empty elsewhere.
    std::string m_strEnterprise;
    LONG m_lPollRate = 0;
    LONG m_lSnmpVersion = 0;
    LONG m_lItemClass = MIB_TAG_ITEM;
    // Derived tag item: the identifiers its equation uses. History item: its owner.
    std::vector<std::string> m_idList;
    // Trap item: the identifiers of the trap's variables.
    std::vector<std::string> m_trapVariables;
    LONG m_lHistoryType = 0;
    LONG m_lHistoryWindow = 0;
    std::string m_strName;
    std::string m_strFullId;

    // Worked out once from the above, because every refresh needs them: the engine's device kind
    // of the item's device and of its top-level device, that device's name, and the identifier
    // as the BSTR the engine calls take.
    LONG m_lItemKind = 0;
    LONG m_lTopKind = 0;
    std::string m_strTopDevice;
    Bstr m_bstrFullId;

    bool IsStaticPoint() const { return m_lItemClass == MIB_STATIC_POINT; }
    bool IsHistoryItem() const { return m_lItemClass == MIB_HISTORY_ITEM; }
    bool IsDerivedTag() const { return m_lItemClass == MIB_TAG_ITEM && m_lDerived != 0; }
};

}  // namespace orvalis::server
