#pragma once
// CSNMPMib: one OPC item of the server. Besides the toolkit's item data (value, canonical type,
// timestamp, quality, access rights) it holds what the engine needs to poll, read and write the
// tag, taken from the configuration when the item space is built and never changed afterwards,
// so that any thread may read these fields without a lock.
//
// A server holds tens of thousands of items, so an item keeps only what is its own: what all
// items of a device share (address, community, SNMP version, device type) lives once per device
// in a CMibDevice, the identifier once as the BSTR the engine calls take (name and identifier are
// views of it), object ids and descriptions once per distinct text (devices of one model share
// them), and what only trap, derived and history items need sits apart.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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

// One copy of each distinct text, for the item space's lifetime.
class CTextPool {
  public:
    const std::string& Intern(std::string_view text) { return *m_texts.emplace(text).first; }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> m_texts;
};

// The configuration of a device that every item of it shares. Owned by the item space, which
// keeps it as long as its items.
struct CMibDevice {
    std::string m_strAddress;
    std::string m_strCommunity;
    LONG m_lDeviceType = 0;  // DEVTYPE
    LONG m_lDerived = 0;
    LONG m_lSnmpVersion = 0;
};

// What only some items have.
struct CMibLinks {
    // The trap tag's object id for a trap item or trap variable; empty elsewhere.
    std::string m_strEnterprise;
    // Derived tag item: the identifiers its equation uses. History item: its owner.
    std::vector<std::string> m_idList;
    // Trap item: the identifiers of the trap's variables.
    std::vector<std::string> m_trapVariables;
};

class CSNMPMib : public CTKItem {
  public:
    CSNMPMib(const CMibDevice& device, const std::string& topDevice)
        : m_pDevice(&device), m_pTopDevice(&topDevice), m_pObjectId(&Empty()), m_pDescription(&Empty()) {}

    // The configuration, in the order the item space fills it.
    const std::string& Community() const { return m_pDevice->m_strCommunity; }
    // The tag's object id; for a tag of a derived device its rewritten equation.
    const std::string& ObjectId() const { return *m_pObjectId; }
    const std::string& Description() const { return *m_pDescription; }
    LONG m_lIndex = 0;
    const std::string& Address() const { return m_pDevice->m_strAddress; }
    LONG DeviceType() const { return m_pDevice->m_lDeviceType; }
    LONG Derived() const { return m_pDevice->m_lDerived; }
    LONG m_lSnmpType = 0;
    const std::string& Enterprise() const { return m_pLinks ? m_pLinks->m_strEnterprise : Empty(); }
    LONG m_lPollRate = 0;
    LONG SnmpVersion() const { return m_pDevice->m_lSnmpVersion; }
    LONG m_lItemClass = MIB_TAG_ITEM;
    const std::vector<std::string>& IdList() const { return m_pLinks ? m_pLinks->m_idList : NoIds(); }
    const std::vector<std::string>& TrapVariables() const {
        return m_pLinks ? m_pLinks->m_trapVariables : NoIds();
    }
    LONG m_lHistoryType = 0;
    LONG m_lHistoryWindow = 0;
    // The item's own name: the last part of its identifier.
    std::string_view Name() const { return FullId().substr(FullId().size() - m_nameLength); }
    std::string_view FullId() const { return m_bstrFullId.View(); }

    // Worked out once from the above, because every refresh needs them: the engine's device kind
    // of the item's device and of its top-level device, that device's name, and the identifier
    // as the BSTR the engine calls take.
    LONG m_lItemKind = 0;
    LONG m_lTopKind = 0;
    const std::string& TopDevice() const { return *m_pTopDevice; }
    Bstr m_bstrFullId;

    bool IsStaticPoint() const { return m_lItemClass == MIB_STATIC_POINT; }
    bool IsHistoryItem() const { return m_lItemClass == MIB_HISTORY_ITEM; }
    bool IsDerivedTag() const { return m_lItemClass == MIB_TAG_ITEM && Derived() != 0; }

    // Set while the item space is built.
    void SetIdentifier(std::string_view fullId, std::size_t nameLength) {
        m_bstrFullId = Bstr(fullId);
        m_nameLength = static_cast<std::uint32_t>(nameLength);
    }
    void SetTopDevice(const std::string& topDevice) { m_pTopDevice = &topDevice; }
    // Texts of a pool that outlives the item.
    void SetObjectId(const std::string& pooled) { m_pObjectId = &pooled; }
    void SetDescription(const std::string& pooled) { m_pDescription = &pooled; }
    CMibLinks& Links() {
        if (!m_pLinks)
            m_pLinks = std::make_unique<CMibLinks>();
        return *m_pLinks;
    }

  private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    static const std::vector<std::string>& NoIds() {
        static const std::vector<std::string> none;
        return none;
    }

    const CMibDevice* m_pDevice;
    const std::string* m_pTopDevice;
    const std::string* m_pObjectId;
    const std::string* m_pDescription;
    std::unique_ptr<CMibLinks> m_pLinks;
    std::uint32_t m_nameLength = 0;
};

}  // namespace orvalis::server
