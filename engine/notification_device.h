#pragma once
// Notification devices: the "Events" sub-device of a device, whose tags show the latest trap
// texts (newest first) and count them. The trap listener drives them; they are never polled.

#include <map>
#include <string>

#include "engine/device.h"

namespace orvalis::engine {

// OID of the tag that counts the events of a notification device.
inline constexpr const char* kEventCounterOid = ".-0";

class CNotificationDevice final : public CDevice {
  public:
    CNotificationDevice(std::string host, std::string key, CDataBase* database);

    void AddItem(const std::string& community, const std::string& walkBase, snmp::CItemBase* item) override;
    void RemoveItem(const std::string& id) override;
    BYTE PollAllItems(snmp::Udp* udp) override;

    // Shows a new event: the texts move one tag down, in tag-id order, and the counter goes up.
    void ProcessEvent(const std::string& text);

  private:
    struct EventSlot {
        std::string lastText;
        snmp::CItemBase* item;  // not owned
    };

    snmp::CItemBase* m_pCounterItem = nullptr;  // not owned
    std::map<std::string, EventSlot> m_eventItems;
};

}  // namespace orvalis::engine
