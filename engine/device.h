#pragma once
// Devices: one agent (or computed source) with the tags the host registered for it. Additions and
// removals are queued by the host and applied by the device's polling worker between passes.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/poll_items.h"
#include "platform/sync/timed_lock.h"
#include "snmp/udp.h"

namespace orvalis::engine {

class CDataBase;

class CDevice {
  public:
    CDevice(std::string name, std::string host, CDataBase* database);
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    virtual void AddItem(const std::string& community, const std::string& walkBase,
                         snmp::CItemBase* item) = 0;
    virtual void RemoveItem(const std::string& id) = 0;
    // One polling pass; returns the status afterwards (1 responding).
    virtual BYTE PollAllItems(snmp::Udp* udp) = 0;
    // A polling worker starts its pass over a group by preparing every device, so that the requests
    // of all its devices are under way before it waits for the first reply; it ends the pass with
    // EndCycle, before its transport may go away.
    virtual void PrepareCycle(snmp::Udp* /*udp*/) {}
    virtual void EndCycle() {}

    // Runs `action` while no pass of this device is in progress.
    void WithPollItemsLocked(const std::function<void()>& action);

    const std::string& Name() const { return m_strName; }
    const std::string& Host() const { return m_strHost; }
    BYTE Status() const { return m_byStatus.load(); }
    // Whether a poll of the device has ended, well or not: before that, not answering yet is not
    // being down.
    bool Polled() const { return m_bPolled.load(); }
    // The status; with markRead, `changed` tells whether it changed since the last marked read.
    BYTE ReadStatus(bool markRead, bool* changed);

  protected:
    // Records the status after a list poll; a change clears the status-read flag.
    void SetStatus(BYTE status);

    std::string m_strName;
    std::string m_strHost;
    CDataBase* m_pDataBase;
    std::atomic<BYTE> m_byStatus{0};
    std::atomic<BYTE> m_byStatusRead{1};  // 0: the status changed since the last marked read
    std::atomic<bool> m_bPolled{false};
    sync::TimedMutex m_pollItemsMutex{"pollItems"};
    std::multimap<std::string, std::unique_ptr<CPollItems>> m_pollItems;
};

class CSNMPDevice final : public CDevice {
  public:
    CSNMPDevice(std::string host, LONG timeout, LONG retries, LONG maxWaitCount, LONG maxPollItems,
                std::string name, LONG version, std::string community, CDataBase* database);
    ~CSNMPDevice() override;

    void AddItem(const std::string& community, const std::string& walkBase, snmp::CItemBase* item) override;
    void RemoveItem(const std::string& id) override;
    BYTE PollAllItems(snmp::Udp* udp) override;
    // Applies the queued changes and sends the requests of the coming pass ahead: the first list's
    // only while the agent is down, so that a dead agent still gets one request per pass.
    void PrepareCycle(snmp::Udp* udp) override;
    void EndCycle() override;

    bool RemoveItemListContains(const std::string& id);
    void AddToRemoveItemList(const std::string& id);

    LONG Timeout() const { return m_lTimeout; }
    LONG Retries() const { return m_lRetries; }
    LONG MaxPollItems() const { return m_lMaxPollItems; }
    LONG MaxWaitCount() const { return m_lMaxWaitCount; }
    LONG Version() const { return m_lVersion; }
    const std::string& Community() const { return m_strCommunity; }
    // Number of poll lists and the tags of each, in key order (for tests and diagnostics).
    std::vector<std::pair<std::string, long>> ListSizes();

    // How many passes the device keeps to the list size that worked (after a list had to split)
    // before it tries larger lists again; tests shorten it.
    static constexpr long kGrowBackPasses = 600;
    void SetGrowBackPasses(long passes) { m_lGrowBackPasses = passes; }

  private:
    struct AddRecord {
        std::string community;
        std::string walkBase;
        snmp::CItemBase* item;
    };

    void ApplyAdditions(std::vector<AddRecord>& additions);
    // The most tags a new list of the key may take: below the smallest list the agent could not
    // answer in one message, when one had to split.
    long ListLimit(const std::string& key) const;
    // Now and then, lists of a key that had to split are joined again (up to MaxPollItems) and the
    // limit forgotten: an agent answers larger requests again once its tables shrank or its
    // software changed. Under m_pollItemsMutex, before the pass's requests are built.
    void GrowBackNowAndThen();
    // Takes over the queued additions and removals and applies them; under m_pollItemsMutex.
    void ApplyQueues();
    // One list's poll; false when the agent did not answer.
    bool PollList(CPollItems& list, snmp::Udp* udp);

    LONG m_lTimeout;
    LONG m_lRetries;
    LONG m_lMaxWaitCount;
    LONG m_lMaxPollItems;
    LONG m_lSkipCount = 1;
    // Per list key: the size of the smallest list that was too large for one request or reply.
    std::map<std::string, long> m_tooBigSize;
    long m_lPasses = 0;
    std::atomic<long> m_lGrowBackPasses{kGrowBackPasses};
    // Set by PrepareCycle, whose queues the coming pass must not change again: the requests sent
    // ahead were built from the lists as they stand.
    bool m_bPrepared = false;
    LONG m_lVersion;
    std::string m_strCommunity;
    sync::TimedMutex m_addItemMutex{"addItem"};
    std::vector<AddRecord> m_addItems;
    sync::TimedMutex m_removeItemMutex{"removeItem"};
    std::vector<std::string> m_removeItems;
};

}  // namespace orvalis::engine
