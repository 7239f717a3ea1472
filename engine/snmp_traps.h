#pragma once
// The trap listener: receives SNMPv1 and SNMPv2c traps on UDP port 162, turns each into one line
// of event text for the Events device of the device that sent it, and writes trap values into the
// tags registered for them. It lives in the engine because it reports into the item database.

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/com/variant.h"
#include "platform/sync/timed_lock.h"
#include "snmp/snmp_pdu.h"

namespace orvalis::engine {

class CDataBase;

inline constexpr std::uint16_t kTrapPort = 162;

// Display names of OIDs, by the host they come from, for event texts. The host registers one for
// every tag of the configuration (tens of thousands) and looks them up only when a trap comes, so
// they are kept as flat lists per host, sorted when first looked up, rather than as a tree node
// and a joined key per name; an OID text is kept once (devices of one model share their OIDs).
class CTrapNames {
  public:
    // A later name for the same host and OID replaces the earlier one.
    void Set(const std::string& host, const std::string& oid, const std::string& name);
    // The name, or null.
    const std::string* Find(const std::string& host, const std::string& oid);

  private:
    struct HostNames {
        std::vector<std::pair<const std::string*, std::string>> entries;  // OID of m_oids, name
        bool sorted = true;
    };
    std::unordered_map<std::string, HostNames> m_hosts;
    std::unordered_set<std::string> m_oids;
};

class CSNMPTraps {
  public:
    explicit CSNMPTraps(CDataBase& database);
    ~CSNMPTraps();
    CSNMPTraps(const CSNMPTraps&) = delete;
    CSNMPTraps& operator=(const CSNMPTraps&) = delete;

    // Starts the listener thread; Stop (or destruction) ends it.
    void Start();
    void Stop();

    // Registers a trap tag under the key its device address, enterprise, index and OID give.
    void TrapsToMonitor(const std::string& id, const std::string& host, const std::string& enterprise,
                        LONG index, const std::string& oid);
    // Forgets every registration of the tag.
    void RemoveItem(const std::string& id);
    // Names an OID of a host in event texts (trap identities and var binds).
    void AddDerefItem(const std::string& host, const std::string& oid, const std::string& name);

    // One trap in SNMPv2 form from the given sender: event text and tag updates.
    void ProcessTrap(const snmp::SnmpPdu& pdu, const snmp::IpAddress& sender, std::uint16_t senderPort);

    // A var bind's name with a leading '.' and its value as the trap tags take it; false when the
    // var bind cannot be read.
    static bool GetObjectIdAndValue(const snmp::VarBind& varBind, std::string* name, Variant* value);
    // A v1 trap brought into the v2 form: sysUpTime.0 and snmpTrapOID.0 (the enterprise) first.
    static snmp::SnmpPdu ToV2Trap(const snmp::SnmpPdu& v1Trap);
    // The first tag registered under a key, or empty (for tests).
    std::string TagForKey(const std::string& key);

  private:
    void TrapListenThread(std::stop_token stop);
    std::string NameFor(const std::string& host, const std::string& oid, const std::string& fallback);

    CDataBase& m_database;
    sync::TimedMutex m_trapsMutex{"Traps"};
    std::multimap<std::string, std::string> m_traps;  // key -> tag id, in registration order
    CTrapNames m_names;
    std::jthread m_thread;
};

}  // namespace orvalis::engine
