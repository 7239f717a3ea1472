#pragma once
// Poll lists: the tags that one request (or one table walk) of a device serves.

#include <climits>
#include <memory>
#include <string>

#include "platform/sync/timed_lock.h"
#include "snmp/item_base.h"
#include "snmp/snmp_class.h"
#include "snmp/udp.h"

namespace orvalis::engine {

class CDataBase;

class CPollItems {
  public:
    CPollItems();
    virtual ~CPollItems();
    CPollItems(const CPollItems&) = delete;
    CPollItems& operator=(const CPollItems&) = delete;

    virtual long NumberOfItemToPoll();
    virtual void AddItem(snmp::CItemBase* item);
    // Drops the first tag with this id; true when one was found.
    virtual bool RemoveItem(const std::string& id);
    // One pass over the list; true when the agent answered.
    virtual bool UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) = 0;
    virtual void AddBadItem() {}
    virtual void ResetBadItems() {}
    virtual void SetError(LONG /*error*/) {}
    // Sends the list's request ahead of UpdateItem, which then waits for its reply; lists that
    // do not ask in a single request send nothing.
    virtual void PostRequest(snmp::Udp* /*udp*/) {}
    // Forgets a request sent ahead that UpdateItem did not take up.
    virtual void DropPosted() {}
    // The most tags the list may be given; lists that split keep to what fitted.
    virtual long Capacity() { return LONG_MAX; }
    // True after a pass whose request or reply was too large for the list as it stands: the owner
    // then splits it with SplitOff and polls both parts.
    virtual bool WantsSplit() { return false; }
    // Moves the second half of the tags into a new list of the same kind; null when there is
    // nothing to split.
    virtual std::unique_ptr<CPollItems> SplitOff() { return nullptr; }
    // Takes every tag of `other`, a list of the same kind, which is then empty; false (nothing
    // moved) for lists that do not ask in a single request.
    virtual bool MergeFrom(CPollItems& /*other*/) { return false; }

  protected:
    sync::TimedMutex m_depItemsMutex{"depItems"};
    snmp::ItemList m_depItems;  // not owned; the item database owns every tag
};

class CSNMPPollItems final : public CPollItems {
  public:
    CSNMPPollItems(std::unique_ptr<snmp::CSNMPClass> snmp, std::string walkBase);
    ~CSNMPPollItems() override;

    long NumberOfItemToPoll() override;
    void AddItem(snmp::CItemBase* item) override;
    bool RemoveItem(const std::string& id) override;
    bool UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) override;
    void AddBadItem() override;
    void ResetBadItems() override;
    void SetError(LONG error) override;
    void PostRequest(snmp::Udp* udp) override;
    void DropPosted() override;
    long Capacity() override { return m_lCapacity; }
    bool WantsSplit() override;
    std::unique_ptr<CPollItems> SplitOff() override;
    bool MergeFrom(CPollItems& other) override;

    const std::string& WalkBase() const { return m_strWalkBase; }
    // Tags the agent rejected, waiting for the device to fail once (for tests).
    std::size_t BadItemCount();

  private:
    bool UpdatePlain(snmp::Udp* udp, CDataBase* database, const std::string& deviceName);
    bool UpdateWalk(snmp::Udp* udp);

    std::unique_ptr<snmp::CSNMPClass> m_pSnmp;
    std::string m_strWalkBase;
    std::string m_strWalkPosition;
    BYTE m_byWalkType = 0;
    long m_lCapacity = LONG_MAX;
    sync::TimedMutex m_badDepItemsMutex{"badDepItems"};
    snmp::ItemList m_badDepItems;
};

}  // namespace orvalis::engine
