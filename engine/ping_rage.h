#pragma once
// The network search: pings every address of an IPv4 range, asks each host that answered for
// sysObjectID, ifNumber and sysDescr (SNMPv2c, then version value 2, then SNMPv1) and keeps one
// result per host, which the caller reads back with an iterator.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/search_progress.h"
#include "engine/search_range.h"
#include "platform/com/hresult.h"

namespace orvalis::snmp {
class Udp;
}

namespace orvalis::engine {

// One host found by a search.
struct SearchResult {
    std::string strDevice;       // sysObjectID as text
    std::string strIfNumber;     // ifNumber as text; "-1" for a host without SNMP
    std::string strDescription;  // sysDescr as text
    LONG lSnmpVersion = -1;      // 0 SNMPv1, 1 SNMPv2c, 2 "V2"; -1 answered the ping only
};

class CPingRage {
  public:
    // The batch ping: fills one result byte per host and returns 0, or a failure code.
    using PingFunction =
        std::function<int(std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsedMs)>;
    using ProgressFactory = std::function<std::unique_ptr<ISearchProgress>()>;

    // Addresses pinged at once.
    static constexpr std::size_t kPingBatch = 256;
    // The search's local port, above the engine's base port.
    static constexpr std::uint16_t kSearchPortOffset = 103;
    // Transmissions of every request.
    static constexpr int kTransmissions = 3;
    // Hosts asked at the same time within one pass.
    static constexpr std::size_t kMaxHostsInFlight = 256;

    CPingRage();
    ~CPingRage();
    CPingRage(const CPingRage&) = delete;
    CPingRage& operator=(const CPingRage&) = delete;

    // A whole search with a progress window from the factory. S_FALSE when either address is not
    // dotted IPv4 text (nothing else happens then), otherwise S_OK, also when the range is empty or
    // the search was stopped. An empty community means "public".
    HRESULT SearchRange(const std::string& startIp, const std::string& endIp, LONG lTimeOut,
                        const std::string& community);
    // The same with the caller's progress window.
    HRESULT SearchRange(const std::string& startIp, const std::string& endIp, LONG lTimeOut,
                        const std::string& community, ISearchProgress& progress);

    // Places the iterator on the first result (results in ascending order of the address text).
    HRESULT InitIterator();
    // The current result, then advances. S_FALSE, with the outputs untouched, when the results are
    // exhausted or the iterator was not placed since the last search started.
    HRESULT GetIteratorItem(std::string& ipAddress, std::string& device, std::string& ifNumber,
                            std::string& description, LONG& snmpVersion);

    // The progress window of every later search (by default a headless one).
    void SetProgressFactory(ProgressFactory factory);
    // The batch ping (by default the engine's ICMP ping); tests put their own in.
    void SetPingFunction(PingFunction ping);

  private:
    void ShowProgress(ISearchProgress& progress, const std::string& status, const std::string& address);
    void PingPhase(const Ipv4Octets& first, const Ipv4Octets& last, ISearchProgress& progress);
    void PingBatch(const std::vector<std::string>& batch);
    void SnmpPhase(LONG lTimeOut, const std::string& community, ISearchProgress& progress);
    void SnmpPass(snmp::Udp& udp, LONG lTimeOut, const std::string& community, LONG version,
                  const char* label, bool lastPass, ISearchProgress& progress);
    void ClearResults();

    std::mutex m_searchMutex;  // one search at a time
    std::mutex m_progressMutex;
    PingFunction m_ping;
    ProgressFactory m_progressFactory;

    std::set<std::string> m_answered;  // addresses that answered the ping; touched by the search only

    std::mutex m_resultsMutex;
    std::map<std::string, SearchResult> m_results;
    std::map<std::string, SearchResult>::const_iterator m_iterator;
    bool m_bIteratorPlaced = false;
};

// The log line for a batch ping that failed with `code`.
std::string PingFailureText(int code);

}  // namespace orvalis::engine
