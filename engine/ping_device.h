#pragma once
// Ping devices: a host whose status and quality tags show whether it answers ICMP echo. The ping
// thread pings every ping device in batches and leaves each result in the database; the polling
// workers turn the results into tag values, skipping cycles after a miss.

#include <string>

#include "engine/device.h"

namespace orvalis::engine {

// OIDs that select a ping tag's slot.
inline constexpr const char* kPingStatusOid = ".1";
inline constexpr const char* kPingQualityOid = ".2";

class CPingPollItems final : public CPollItems {
  public:
    CPingPollItems(std::string host, LONG timeout, LONG retries, LONG skipLimit);

    long NumberOfItemToPoll() override;
    void AddItem(snmp::CItemBase* item) override;
    bool RemoveItem(const std::string& id) override;
    // Evaluates the device's last ping result (from the database) unless this cycle is skipped.
    bool UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) override;
    // Writes the tags for one evaluated result (1: the host answered).
    void ApplyResult(BYTE result);

    const std::string& Host() const { return m_strHost; }
    LONG Timeout() const { return m_lTimeout; }
    LONG Retries() const { return m_lRetries; }

  private:
    std::string m_strHost;
    LONG m_lTimeout;
    LONG m_lRetries;
    LONG m_lSkipLimit;
    LONG m_lSkipCount = 0;
    snmp::CItemBase* m_pStatusItem = nullptr;   // not owned
    snmp::CItemBase* m_pQualityItem = nullptr;  // not owned
};

class CPingDevice final : public CDevice {
  public:
    CPingDevice(std::string host, LONG timeout, LONG retries, LONG maxWaitCount, std::string key,
                CDataBase* database);

    void AddItem(const std::string& community, const std::string& walkBase, snmp::CItemBase* item) override;
    void RemoveItem(const std::string& id) override;
    BYTE PollAllItems(snmp::Udp* udp) override;

  private:
    LONG m_lTimeout;
    LONG m_lRetries;
    LONG m_lMaxWaitCount;
};

}  // namespace orvalis::engine
