#pragma once
// Derived devices: tags computed by equations over other tags. Each derived tag has its own
// equation object of the equation component; its device computes it in the polling worker's
// pass, after the SNMP tags of the same device, so it sees the values of that cycle.

#include <string>
#include <vector>

#include "engine/device.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IDerivedPoint;

namespace orvalis::engine {

class CDerivedPollItems final : public CPollItems {
  public:
    // Creates the equation object; without it the list stays unusable.
    explicit CDerivedPollItems(CDataBase* database);
    ~CDerivedPollItems() override;

    long NumberOfItemToPoll() override;
    // Takes the derived tag: its OID holds the equation, whose source tags must already exist.
    void AddItem(snmp::CItemBase* item) override;
    bool RemoveItem(const std::string& id) override;
    // Computes the derived tag once from the current values of its sources.
    bool UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) override;

    bool Unusable() const { return m_bUnusable; }
    const std::vector<std::string>& SourceIds() const { return m_sourceIds; }

  private:
    ComPtr<IDerivedPoint> m_pPoint;
    bool m_bUnusable = false;
    CDataBase* m_pDataBase;
    snmp::CItemBase* m_pItem = nullptr;  // not owned
    // Source tags by id: they are looked up on every pass, so removing a source tag never leaves
    // the equation reading a deleted tag.
    std::vector<std::string> m_sourceIds;
    std::vector<Bstr> m_sourceNames;  // the same ids as handed to the equation object, made once
};

class CDerivedDevice final : public CDevice {
  public:
    CDerivedDevice(std::string host, std::string key, CDataBase* database);

    void AddItem(const std::string& community, const std::string& walkBase, snmp::CItemBase* item) override;
    void RemoveItem(const std::string& id) override;
    BYTE PollAllItems(snmp::Udp* udp) override;
};

}  // namespace orvalis::engine
