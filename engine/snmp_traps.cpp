/*
 * Listens for SNMP traps on a thread of its own, turns each into a log text for the database and
 * feeds the values of monitored traps to their tags. v1 traps are first rewritten into the v2
 * form, so ProcessTrap reads one layout only: sysUpTime, then snmpTrapOID, then the variables. Two
 * tables behind m_trapsMutex steer it: keys built from sender, trap identity and variable OID lead
 * to tag ids, and CTrapNames gives a readable name per host and OID for the text. Start runs the
 * listener, and Stop ends and joins it.
 */
#include "engine/snmp_traps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "snmp/engine_messages.h"
#include "snmp/snmp_class.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/udp.h"
#include "snmp/value_syntax.h"
#include "snmp/value_text.h"

namespace orvalis::engine {
namespace {

using snmp::FormatText;
using sync::TimedLock;

// Registration and lookups wait at most this long for the tables; ProcessTrap uses the general
// kLockTimeoutMs instead.
constexpr DWORD kTableLockTimeoutMs = 1000;

// These carry a leading dot because GetObjectIdAndValue puts one before every variable name it
// returns.
constexpr std::string_view kSysUpTime = ".1.3.6.1.2.1.1.3.0";
constexpr std::string_view kSnmpTrapOid = ".1.3.6.1.6.3.1.1.4.1.0";
constexpr std::string_view kSnmpTrapEnterprise = ".1.3.6.1.6.3.1.1.4.3.0";

struct StandardTrap {
    std::string_view identity;
    const char* text;
};
// Identities without the leading dot, as ProcessTrap compares them after stripping it.
constexpr std::array<StandardTrap, 6> kStandardTraps{{
    {"1.3.6.1.6.3.1.1.5.1", "coldStart"},
    {"1.3.6.1.6.3.1.1.5.2", "warmStart"},
    {"1.3.6.1.6.3.1.1.5.3", "linkDown"},
    {"1.3.6.1.6.3.1.1.5.4", "linkUp"},
    {"1.3.6.1.6.3.1.1.5.5", "authenticationFailure"},
    {"1.3.6.1.6.3.1.1.5.6", "egpNeighborLos"},
}};

const char* StandardTrapText(std::string_view identity) {
    for (const StandardTrap& trap : kStandardTraps) {
        if (trap.identity == identity) {
            return trap.text;
        }
    }
    return nullptr;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
    return text;
}

// An empty value, or one that cannot be turned into text, gives an empty string.
std::string ValueText(const Variant& value) {
    if (value.vt == VT_EMPTY) {
        return {};
    }
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.bstrVal == nullptr) {
        return {};
    }
    return std::string(text.bstrVal, SysStringLen(text.bstrVal));
}

std::string DottedAddress(const snmp::IpAddress& address) {
    return FormatText("%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

}  // namespace

CSNMPTraps::CSNMPTraps(CDataBase& database) : m_database(database) {}

CSNMPTraps::~CSNMPTraps() {
    Stop();
}

// Starts the listener only when no thread is held, so a second call while it runs does nothing.
void CSNMPTraps::Start() {
    if (!m_thread.joinable()) {
        m_thread = std::jthread([this](std::stop_token stop) { TrapListenThread(stop); });
    }
}

// Asks the thread to stop and waits for it; the destructor calls this, so the thread never runs
// past the object.
void CSNMPTraps::Stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void CSNMPTraps::TrapsToMonitor(const std::string& id, const std::string& host, const std::string& enterprise,
                                LONG index, const std::string& oid) {
    std::string key;
    if (index == 0) {
        key = host + enterprise + oid;
    } else {
        const std::string indexed = enterprise + "." + std::to_string(index);
        key = host + indexed + (oid == enterprise ? indexed : oid);
    }
    TimedLock lock(m_trapsMutex, kTableLockTimeoutMs, "CSNMPTraps::TrapsToMonitor", LockTimeoutSink());
    m_traps.emplace(std::move(key), id);
}

// Removes every key that leads to this tag, not only the first.
void CSNMPTraps::RemoveItem(const std::string& id) {
    TimedLock lock(m_trapsMutex, kTableLockTimeoutMs, "CSNMPTraps::RemoveItem", LockTimeoutSink());
    std::erase_if(m_traps, [&id](const auto& entry) { return entry.second == id; });
}

void CSNMPTraps::AddDerefItem(const std::string& host, const std::string& oid, const std::string& name) {
    TimedLock lock(m_trapsMutex, kTableLockTimeoutMs, "CSNMPTraps::AddDerefItem", LockTimeoutSink());
    m_names.Set(host, oid, name);
}

// An unknown key gives an empty string.
std::string CSNMPTraps::TagForKey(const std::string& key) {
    TimedLock lock(m_trapsMutex, kTableLockTimeoutMs, "CSNMPTraps::TagForKey", LockTimeoutSink());
    auto it = m_traps.find(key);
    return it == m_traps.end() ? std::string{} : it->second;
}

// Takes no lock of its own: ProcessTrap calls it while holding m_trapsMutex, which AddDerefItem
// takes as well.
std::string CSNMPTraps::NameFor(const std::string& host, const std::string& oid,
                                const std::string& fallback) {
    const std::string* name = m_names.Find(host, oid);
    return name ? *name : fallback;
}

// Each distinct OID is stored once in m_oids and entries point at it; the host's record is created
// on first use. An OID not above the last entry's marks the entries for sorting at the next Find.
void CTrapNames::Set(const std::string& host, const std::string& oid, const std::string& name) {
    HostNames& names = m_hosts[host];
    const std::string* pooled = &*m_oids.insert(oid).first;
    if (names.sorted && !names.entries.empty() && !(*names.entries.back().first < oid)) {
        names.sorted = false;
    }
    // Grown by an eighth at a time: a device's names are registered one by one and then kept for
    // good, so what doubling leaves unused would stay unused.
    if (names.entries.size() == names.entries.capacity()) {
        // Example: 16 entries filling their room reserve 16 + 2 + 2 = 20.
        names.entries.reserve(names.entries.size() + names.entries.size() / 8 + 2);
    }
    names.entries.emplace_back(pooled, name);
}

// Sorts lazily, only on the first lookup after an out-of-order addition, and then answers by
// binary search.
const std::string* CTrapNames::Find(const std::string& host, const std::string& oid) {
    auto it = m_hosts.find(host);
    if (it == m_hosts.end()) {
        return nullptr;
    }
    auto& entries = it->second.entries;
    const auto byOid = [](const auto& a, const auto& b) { return *a.first < *b.first; };
    if (!it->second.sorted) {
        // Of names set for one OID the last one set counts: after a stable sort it is the last of
        // its run, and the runs are reversed so that unique keeps it.
        std::stable_sort(entries.begin(), entries.end(), byOid);
        // Example: entries b:x, a:y, b:z sort to a:y, b:x, b:z; reversing the b run gives b:z,
        // b:x, and unique keeps b:z, the later name.
        for (auto run = entries.begin(); run != entries.end();) {
            auto end = std::upper_bound(run, entries.end(), *run, byOid);
            std::reverse(run, end);
            run = end;
        }
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const auto& a, const auto& b) { return *a.first == *b.first; }),
                      entries.end());
        // Drops the spare room left by growth and by the removed duplicates.
        entries.shrink_to_fit();
        it->second.sorted = true;
    }
    const auto at =
        std::lower_bound(entries.begin(), entries.end(), oid,
                         [](const auto& entry, const std::string& key) { return *entry.first < key; });
    return at != entries.end() && *at->first == oid ? &at->second : nullptr;
}

// Gives every variable name a leading dot and its value in variant form; false only when reading
// the variable threw, and the caller then skips it. Null and exception values leave the value
// empty, and an unknown type is reported but still returns true.
bool CSNMPTraps::GetObjectIdAndValue(const snmp::VarBind& varBind, std::string* name, Variant* value) {
    try {
        *name = ".";
        name->append(varBind.name());
        VariantClear(value);
        switch (varBind.type()) {
            case snmp::TAG_INTEGER:
                *value = Variant(varBind.intValue());
                break;
            case snmp::TAG_COUNTER32:
            case snmp::TAG_GAUGE32:
            case snmp::TAG_TIMETICKS:
            case snmp::TAG_UINTEGER32:
                *value = Variant(static_cast<std::int32_t>(varBind.unsignedValue()));
                break;
            case snmp::TAG_OCTET_STRING:
                // As polled values show: texts as texts, binary values in the hex form.
                *value = Variant(std::string_view(
                    snmp::OctetStringText(varBind.octetsValue(), snmp::HasBinarySyntax(varBind.name()))));
                break;
            case snmp::TAG_OPAQUE:
                *value = snmp::OpaqueValue(varBind.octetsValue());
                break;
            case snmp::TAG_OID:
                *value = Variant(varBind.textValue());
                break;
            case snmp::TAG_IP_ADDRESS:
                *value = Variant(std::string_view(DottedAddress(varBind.ipValue())));
                break;
            case snmp::TAG_COUNTER64:
                value->vt = VT_UI8;
                value->ullVal = varBind.counter64Value();
                break;
            case snmp::TAG_NULL:
            case snmp::TAG_NO_SUCH_OBJECT:
            case snmp::TAG_NO_SUCH_INSTANCE:
            case snmp::TAG_END_OF_MIB_VIEW:
                break;
            default:
                ReportEngineMessage(
                    FormatText("CSNMPTraps::GetObjectIdAndValue:  unknown ASN type:  varBindType=%d\n",
                               int(varBind.type())));
                break;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Copies the header fields, then puts sysUpTime, taken from the v1 requestId, and snmpTrapOID, the
// enterprise without its leading dot, ahead of the original variables, which is the order
// ProcessTrap relies on.
snmp::SnmpPdu CSNMPTraps::ToV2Trap(const snmp::SnmpPdu& v1Trap) {
    snmp::SnmpPdu v2;
    v2.version = v1Trap.version;
    v2.community = v1Trap.community;
    v2.type = v1Trap.type;
    v2.requestId = v1Trap.requestId;
    v2.errorStatus = v1Trap.errorStatus;
    v2.errorIndex = v1Trap.errorIndex;
    v2.enterprise = v1Trap.enterprise;
    v2.agentAddress = v1Trap.agentAddress;
    snmp::VarBind upTime;
    upTime.setName(kSysUpTime.substr(1));
    upTime.setType(snmp::TAG_TIMETICKS);
    upTime.setUnsigned(static_cast<std::uint32_t>(v1Trap.requestId));
    v2.addVarBind(upTime);
    // A v1 trap is known by its enterprise; its generic and specific numbers play no further part.
    snmp::VarBind identity;
    identity.setName(kSnmpTrapOid.substr(1));
    identity.setType(snmp::TAG_OID);
    identity.setText(v1Trap.enterprise.starts_with('.') ? std::string_view(v1Trap.enterprise).substr(1)
                                                        : std::string_view(v1Trap.enterprise));
    v2.addVarBind(identity);
    for (std::size_t i = 0; i < v1Trap.varBindCount(); ++i) {
        v2.addVarBind(v1Trap.varBind(static_cast<std::ptrdiff_t>(i)));
    }
    return v2;
}

// Walks the variables in order: sysUpTime goes into the text, snmpTrapEnterprise is skipped,
// snmpTrapOID names the trap and sets the key prefix, and each later variable adds name:value to
// the text and feeds any tag registered for it. The text goes to the database as one notification
// whether or not a tag matched.
void CSNMPTraps::ProcessTrap(const snmp::SnmpPdu& pdu, const snmp::IpAddress& sender,
                             std::uint16_t /*senderPort*/) {
    if (CurrentDataBase() == nullptr) {
        return;
    }
    // A time-out is reported and the wait goes on: a trap is never processed without the tables.
    TimedLock lock(m_trapsMutex, kLockTimeoutMs, "CSNMPTraps::ProcessTrap", LockTimeoutSink());
    const std::string senderText = DottedAddress(sender);
    const std::string host = snmp::CSNMPClass::HostForAddress(senderText);
    std::string prefix;
    std::string text = LocalTimeText() + "; ";
    std::string name;
    Variant value;
    for (std::size_t i = 0; i < pdu.varBindCount(); ++i) {
        if (!GetObjectIdAndValue(pdu.varBind(static_cast<std::ptrdiff_t>(i)), &name, &value)) {
            continue;
        }
        if (name == kSysUpTime) {
            Variant ticks;
            std::uint32_t upTime = 0;
            if (SUCCEEDED(VariantChangeType(&ticks, &value, 0, VT_I4))) {
                upTime = static_cast<std::uint32_t>(ticks.lVal);
            }
            text += FormatText("sysUpTime: %lu", static_cast<unsigned long>(upTime));
            text += "; ";
        } else if (name == kSnmpTrapEnterprise) {
            continue;
        } else if (name == kSnmpTrapOid) {
            std::string identity = ValueText(value);
            if (identity.starts_with('.')) {
                identity.erase(0, 1);
            }
            if (const char* standard = StandardTrapText(identity)) {
                text += standard;
            } else {
                // Example: identity 1.3.6.1.4.1.9.0.5 splits into specific 5 and enterprise
                // 1.3.6.1.4.1.9.0, whose final .0 is dropped, so the name is looked up for
                // .1.3.6.1.4.1.9.5; without one the text reads "specific: .1.3.6.1.4.1.9; type:
                // 5".
                const auto last = identity.rfind('.');
                const std::string specific = last == std::string::npos ? identity : identity.substr(last + 1);
                std::string enterprise = last == std::string::npos ? std::string{} : identity.substr(0, last);
                // enterprise.0.specific is the same trap written the SNMPv2 way.
                if (const auto before = enterprise.rfind('.');
                    before != std::string::npos && enterprise.substr(before + 1) == "0") {
                    enterprise.resize(before);
                }
                enterprise.insert(0, ".");
                text += NameFor(host, enterprise + "." + specific,
                                FormatText("specific: %s; type: %s", enterprise.c_str(), specific.c_str()));
            }
            text += "; ";
            // Standard traps are keyed by their identity like any other trap, so a tag registered
            // with the snmpTrapOID of linkDown as enterprise and OID counts linkDown traps.
            prefix = senderText + "." + identity;
            // A tag registered for the trap itself receives 1 for each trap, so it counts them.
            if (const auto tag = m_traps.find(prefix + "." + identity); tag != m_traps.end()) {
                m_database.ProcessTrap(tag->second, Variant(std::int32_t{1}));
            }
        } else {
            // Variables ahead of snmpTrapOID have no prefix yet and are left out of both the text
            // and the tag lookups.
            if (prefix.empty()) {
                continue;
            }
            text += NameFor(host, name, name) + ":" + ValueText(value) + "; ";
            // name already starts with a dot, so the key reads sender.identity.oid.
            if (const auto tag = m_traps.find(prefix + name); tag != m_traps.end()) {
                m_database.ProcessTrap(tag->second, value);
            }
        }
    }
    m_database.ProcessNotification(host, text);
}

// Sets up the listener and then receives until a stop is requested; a failure while setting up is
// reported and ends the thread.
void CSNMPTraps::TrapListenThread(std::stop_token stop) {
    std::unique_ptr<snmp::Udp> udp;
    try {
        udp = std::make_unique<snmp::Udp>(0, 3000, 3);
        udp->addListenPort(kTrapPort);
        udp->setStopToken(stop);
        udp->start();
    } catch (snmp::SnmpExceptions error) {
        if (error == snmp::SNMPEXC_BIND) {
            ReportEngineMessage(
                "CSNMPTraps::TrapListenThread:  SNMP Trap Listen port is already bound.  Ensure that the "
                "Windows SNMP Trap Service is not running.\n");
        }
        ReportEngineMessage(
            FormatText("CSNMPTraps::TrapListenThread:  SNMP Exception!  SnmpException=%d.\n", int(error)));
        return;
    } catch (...) {
        ReportEngineMessage("CSNMPTraps::TrapListenThread::  unknown exception!");
        return;
    }
    snmp::SnmpPdu pdu;
    snmp::DatagramSource source;
    while (!stop.stop_requested()) {
        try {
            // When receive returns without a packet, the loop ends if a stop was requested and
            // otherwise waits again.
            if (!udp->receive(pdu, -1, &source)) {
                if (stop.stop_requested()) {
                    break;
                }
                continue;
            }
        } catch (...) {
            ReportEngineMessage("CSNMPTraps::TrapListenThread:  Malformed packet received and discarded.\n");
            continue;
        }
        // Errors are caught per trap, so a trap that fails is reported and the next one is still
        // received.
        try {
            if (pdu.type == snmp::PDU_TRAP_V2) {
                ProcessTrap(pdu, source.address, source.port);
            } else if (pdu.type == snmp::PDU_TRAP_V1) {
                ProcessTrap(ToV2Trap(pdu), source.address, source.port);
            } else {
                ReportEngineMessage(
                    FormatText("CSNMPTraps::TrapListenThread:  Invalid request:  Pdu.requestType()=%d\n",
                               int(pdu.type)));
            }
        } catch (snmp::SnmpExceptions error) {
            ReportEngineMessage(FormatText(
                "CSNMPTraps::TrapListenThread:::  SNMP Exception processing Trap!  SnmpException=%d.\n",
                int(error)));
        } catch (...) {
            ReportEngineMessage(
                FormatText("CSNMPTraps::TrapListenThread:  unexpected exception:  szSenderIpAddress=%s,  "
                           "SenderIpPort=%d,  "
                           "GetLastError()=%d\n",
                           DottedAddress(source.address).c_str(), int(source.port), errno));
        }
    }
    ReportEngineMessage("CSNMPTraps::TrapListenThread:  exiting...\n");
}

}  // namespace orvalis::engine
