#include "engine/one_shot.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/data_base.h"
#include "engine/device.h"
#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/mib_item.h"
#include "engine/poll_items.h"
#include "snmp/ber.h"
#include "snmp/engine_messages.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_class.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/udp.h"
#include "store/enums.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

// Error code of a write that got no reply, or of a database write to an unknown tag.
constexpr LONG kWriteFailed = 5;
// The agent's wrongType, also for a value that no SetRequest could carry as the tag's type.
constexpr LONG kWrongType = 7;
// Error code of a one-shot read that failed.
constexpr LONG kReadFailed = -1;
// Error given to the tag of a table read when the walk ends before its row.
constexpr LONG kBeyondTable = 2;
// The polling threads' floor for a device's timing, used for the bulk write's transport too.
constexpr LONG kMinDeviceTimeoutMs = 100;

std::uint16_t OneShotPort(std::uint16_t offset) {
    const std::uint32_t port = std::uint32_t{BaseUdpPort()} + offset;
    if (port > 65535) {
        throw snmp::SNMPEXC_BAD_PARAMETER;
    }
    return static_cast<std::uint16_t>(port);
}

std::string WithLeadingDot(const std::string& oid) {
    return !oid.empty() && oid.front() == '.' ? oid : "." + oid;
}

std::string_view WithoutLeadingDot(std::string_view oid) {
    if (!oid.empty() && oid.front() == '.') {
        oid.remove_prefix(1);
    }
    return oid;
}

// Whether `oid` lies in the subtree `base`: equal, or continuing it at an arc boundary (so a walk of
// column .2 does not run on into column .20). An empty base or "." holds everything.
bool UnderBase(const std::string& oid, const std::string& base) {
    if (base.empty() || base == ".") {
        return true;
    }
    if (oid.compare(0, base.size(), base) != 0) {
        return false;
    }
    return oid.size() == base.size() || oid[base.size()] == '.';
}

// A get-next answer must lie beyond the name asked for; an agent that answers otherwise would keep
// a walk going for ever. Names that are not dotted numbers are not judged here.
bool Follows(const std::string& next, const std::string& previous) {
    try {
        return snmp::compareOid(WithoutLeadingDot(next), WithoutLeadingDot(previous)) > 0;
    } catch (...) {
        return true;
    }
}

struct WalkOutcome {
    bool answered = false;  // false: an exchange got no reply; the target is untouched
    std::string oid;        // the row reached; empty when the walk ended before it
    LONG type = -1;         // BER type tag of the last name the agent returned, -1 when none
};

// Walks from `start` with GetNext, staying under `base`, and hands the value of row `row` (counted
// from 1 after `start`) to `target`. A walk that ends first gives the target VT_I4 0 with error 2,
// or the agent's error status when the agent refused to go on.
WalkOutcome WalkToRow(snmp::CSNMPClass& snmp, snmp::Udp& udp, const std::string& start,
                      const std::string& base, LONG row, CMibItem& target) {
    CMibItem step("Temp", snmp.Host(), DV_SNMP);
    step.SetOid(start);
    step.SetBinaryConfigured(target.BinaryConfigured());
    std::string position = start;
    for (LONG current = 1;; ++current) {
        LONG errorStatus = 0;
        LONG errorIndex = 0;
        const bool accepted =
            snmp.SendItems(snmp::PDU_GET_NEXT_REQUEST, step, false, &udp, errorStatus, errorIndex);
        // A refusal carries the agent's status; no reply (index -1) or no request at all (status 0) does not.
        if (!accepted && (errorIndex == -1 || errorStatus == 0)) {
            return {};
        }
        Variant value;
        step.GetValue2(&value, nullptr, nullptr, false);
        if (errorStatus != 0) {
            target.SetValue(value, errorStatus);
            return {true, {}, -1};
        }
        const std::string& next = snmp.NextOid();
        const LONG type = snmp.NextType();
        if (!UnderBase(next, base) || !Follows(next, position)) {
            target.SetValue(Variant(std::int32_t{0}), kBeyondTable);
            return {true, {}, type};
        }
        if (current == row) {
            target.SetValue(value, 0);
            return {true, next, type};
        }
        position = next;
        step.SetOid(next);
    }
}

// One read of an SNMP tag: a GetRequest of a plain list, or a walk to the tag's row for a table tag.
// False when the agent did not answer.
bool ReadSnmp(snmp::Udp& udp, CMibItem& item, const std::string& ipAddress, const std::string& community,
              const std::string& objId, LONG index, LONG snmpVersion, const std::string& deviceName) {
    const std::string walkBase = index != 0 ? WithLeadingDot(objId) : std::string{};
    auto snmp = std::make_unique<snmp::CSNMPClass>(kOneShotTimeoutMs, kOneShotRetries, ipAddress, community,
                                                   walkBase, snmpVersion);
    if (index == 0) {
        CSNMPPollItems list(std::move(snmp), std::string{});
        list.AddItem(&item);
        return list.UpdateItem(&udp, nullptr, deviceName);
    }
    if (!WalkToRow(*snmp, udp, walkBase, walkBase, index, item).answered) {
        // As a poll that got no reply.
        item.SetValue(Variant(std::int32_t{0}), snmp::kNoReplyStatus);
        return false;
    }
    return true;
}

void ClearOut(VARIANT* value, bool* errorChanged) {
    if (value != nullptr) {
        VariantClear(value);
    }
    if (errorChanged != nullptr) {
        *errorChanged = false;
    }
}

void SetOut(LONG* out, LONG value) {
    if (out != nullptr) {
        *out = value;
    }
}

void SetOut(bool* out, bool value) {
    if (out != nullptr) {
        *out = value;
    }
}

// The write of a value into the stored tag `id`; no device is contacted.
bool WriteToDataBase(CDataBase* database, const std::string& id, const VARIANT& value, LONG* error,
                     bool* errorChanged) {
    const std::shared_ptr<CMibItem> item = database != nullptr ? database->HoldItem(id) : nullptr;
    if (item == nullptr) {
        SetOut(error, kWriteFailed);
        SetOut(errorChanged, true);
        return false;
    }
    item->SetValue(value, 0);
    SetOut(error, 0);
    SetOut(errorChanged, false);
    return true;
}

// A tag that carries one value to be written with SET.
std::unique_ptr<CMibItem> WriteTag(const std::string& id, const std::string& host, LONG deviceKind,
                                   const std::string& objId, LONG type, const VARIANT& value) {
    auto item = std::make_unique<CMibItem>(id, host, deviceKind);
    item->SetOid(objId);
    item->SetSnmpType(static_cast<BYTE>(type));
    item->SetValue(value, 0);
    return item;
}

LONG ErrorOf(CMibItem& item) {
    LONG error = 0;
    item.GetValue2(nullptr, &error, nullptr, false);
    return error;
}

}  // namespace

COneShot::Transport::Transport(std::uint16_t portOffset) : m_portOffset(portOffset) {}

COneShot::Transport::~Transport() = default;

snmp::Udp& COneShot::Transport::Get(int timeoutMs, int retries) {
    if (m_udp && (m_udp->timeout() != timeoutMs || m_udp->retries() != retries)) {
        m_udp.reset();
    }
    if (!m_udp) {
        auto udp = std::make_unique<snmp::Udp>(OneShotPort(m_portOffset), timeoutMs, retries);
        udp->start();
        m_udp = std::move(udp);
    }
    return *m_udp;
}

COneShot::COneShot()
    : m_readTransport(kReadItemPortOffset),
      m_readNextTransport(kReadNextPortOffset),
      m_writeTransport(kWritePortOffset) {
    InstallEngineMessageSink();
}

COneShot::~COneShot() = default;

void COneShot::SetComputedReader(ComputedReader reader) {
    TimedLock lock(m_readItemMutex, kLockTimeoutMs, "CUpdateItems::SetComputedReader", LockTimeoutSink());
    m_computedReader = std::move(reader);
}

HRESULT COneShot::ReadItem(CDataBase* database, LONG deviceKind, const std::string& ipAddress,
                           const std::string& community, const std::string& objId, LONG index, VARIANT* value,
                           LONG* error, bool* errorChanged, LONG snmpVersion, const std::string& deviceName,
                           const std::string& tagId) {
    TimedLock lock(m_readItemMutex, kLockTimeoutMs, "CUpdateItems::ReadItem", LockTimeoutSink());
    ClearOut(value, errorChanged);
    SetOut(error, kReadFailed);
    try {
        if (deviceKind == DV_NOTIFICATION) {
            // Events are counted from traps; there is nothing to ask.
            if (value != nullptr) {
                Variant result = objId == ".-0" ? Variant(std::int32_t{0}) : Variant(std::string_view{});
                result.Detach(value);
            }
            SetOut(error, 0);
            return S_OK;
        }
        const std::shared_ptr<CMibItem> held =
            database != nullptr && !tagId.empty() ? database->HoldItem(tagId) : nullptr;
        CMibItem* item = held.get();
        std::unique_ptr<CMibItem> scratch;
        if (item == nullptr) {
            scratch = std::make_unique<CMibItem>("Dummy", ipAddress, deviceKind);
            scratch->SetOid(objId);
            scratch->SetIndex(index);
            scratch->SetBinaryConfigured(database != nullptr && database->IsBinaryTag(tagId));
            item = scratch.get();
        }
        // A configured device is read with its own time-out and retries, as its polling is: a device
        // that answers slowly answers this read too. Others (a host the caller names) get the
        // one-shot timing.
        int timeout = kOneShotTimeoutMs;
        int retries = kOneShotRetries;
        if (const auto* device = database != nullptr && !deviceName.empty()
                                     ? dynamic_cast<CSNMPDevice*>(database->FindDevice(DV_SNMP, deviceName))
                                     : nullptr) {
            timeout = std::max(device->Timeout(), kMinDeviceTimeoutMs);
            retries = std::max(device->Retries(), LONG{1});
        }
        bool done = false;
        if (deviceKind == DV_DERIVED || deviceKind == DV_PING) {
            done = m_computedReader && m_computedReader(deviceKind, database, *item, ipAddress, deviceName);
        } else if (item->Active() != 0) {
            done = ReadSnmp(m_readTransport.Get(timeout, retries), *item, ipAddress, community, objId, index,
                            snmpVersion, deviceName);
        } else {
            // Requests leave inactive tags out, yet a host reads them from the device on purpose: the
            // read goes through a scratch tag whose outcome the stored tag then receives.
            CMibItem reader("Dummy", ipAddress, deviceKind);
            reader.SetOid(item->Oid());
            reader.SetIndex(index);
            reader.SetBinaryConfigured(item->BinaryConfigured());
            done = ReadSnmp(m_readTransport.Get(timeout, retries), reader, ipAddress, community, objId, index,
                            snmpVersion, deviceName);
            if (done) {
                Variant read;
                LONG readError = 0;
                reader.GetValue2(&read, &readError, nullptr, false);
                item->SetValue(read, readError);
                if (reader.AnsweredType() != 0) {
                    item->SetAnsweredType(reader.AnsweredType());
                }
            }
        }
        item->GetValue2(value, error, errorChanged, true);
        if (!done) {
            SetOut(error, kReadFailed);
            return S_FALSE;
        }
        return S_OK;
    } catch (snmp::SnmpExceptions e) {
        // For instance the port held by another program.
        ReportEngineMessage(snmp::FormatText("CUpdateItems::ReadItem:  SNMP Exception!  SnmpException=%d.",
                                             static_cast<int>(e)));
    } catch (...) {
        ReportEngineMessage("CUpdateItems::ReadItem: Unexpected exception.");
    }
    SetOut(error, kReadFailed);
    return S_FALSE;
}

HRESULT COneShot::ReadNextItem(LONG deviceKind, const std::string& ipAddress, const std::string& community,
                               const std::string& base, std::string* objId, LONG* dataType, LONG index,
                               VARIANT* value, LONG* error, bool* errorChanged, LONG snmpVersion,
                               const std::string& /*deviceName*/) {
    TimedLock lock(m_readNextMutex, kLockTimeoutMs, "CUpdateItems::ReadNextItem", LockTimeoutSink());
    ClearOut(value, errorChanged);
    const auto failed = [&] {
        if (objId != nullptr) {
            objId->clear();
        }
        SetOut(dataType, -1);
        SetOut(error, kReadFailed);
        return S_FALSE;
    };
    // The special sub-devices carry this address; there is no agent behind it.
    if (ipAddress == kNoDeviceAddress || objId == nullptr) {
        return failed();
    }
    try {
        const std::string start = *objId;
        const std::string walkBase = WithLeadingDot(base);
        CMibItem item("Dummy", ipAddress, deviceKind);
        item.SetOid(start);
        item.SetIndex(index);
        snmp::CSNMPClass snmp(kOneShotTimeoutMs, kOneShotRetries, ipAddress, community, walkBase,
                              snmpVersion);
        snmp::Udp& udp = m_readNextTransport.Get(kOneShotTimeoutMs, kOneShotRetries);
        // The index counts the steps; a step is what a caller without an index means.
        const WalkOutcome walk = WalkToRow(snmp, udp, start, walkBase, std::max<LONG>(index, 1), item);
        if (!walk.answered) {
            return failed();
        }
        item.GetValue2(value, error, errorChanged, true);
        *objId = walk.oid;
        SetOut(dataType, walk.type);
        return S_OK;
    } catch (snmp::SnmpExceptions e) {
        // For instance the port held by another program.
        ReportEngineMessage(snmp::FormatText(
            "CUpdateItems::ReadNextItem:  SNMP Exception!  SnmpException=%d.", static_cast<int>(e)));
    } catch (...) {
        ReportEngineMessage("CUpdateItems::ReadNextItem: Unexpected exception.");
    }
    return failed();
}

HRESULT COneShot::WriteItem(CDataBase* database, LONG deviceKind, const std::string& ipAddress,
                            const std::string& community, const std::string& objId, LONG type,
                            const VARIANT& value, LONG* error, bool* errorChanged, bool writeToDB,
                            LONG snmpVersion) {
    TimedLock lock(m_writeItemMutex, kLockTimeoutMs, "CUpdateItems::WriteItem", LockTimeoutSink());
    if (writeToDB) {
        return WriteToDataBase(database, objId, value, error, errorChanged) ? S_OK : S_FALSE;
    }
    if (!snmp::CSNMPClass::CanSetValue(static_cast<BYTE>(type), value)) {
        // Refused before anything is sent: the device has nothing to do with it.
        SetOut(error, kWrongType);
        SetOut(errorChanged, true);
        return DISP_E_TYPEMISMATCH;
    }
    try {
        auto item = WriteTag("Dummy", ipAddress, deviceKind, objId, type, value);
        snmp::CSNMPClass snmp(kOneShotTimeoutMs, kOneShotRetries, ipAddress, community, std::string{},
                              snmpVersion);
        snmp::Udp& udp = m_writeTransport.Get(kOneShotTimeoutMs, kOneShotRetries);
        LONG errorStatus = 0;
        LONG errorIndex = 0;
        if (snmp.SendItems(snmp::PDU_SET_REQUEST, *item, true, &udp, errorStatus, errorIndex)) {
            item->GetValue2(nullptr, error, errorChanged, true);
            return S_OK;
        }
    } catch (snmp::SnmpExceptions e) {
        // For instance the port held by another program.
        ReportEngineMessage(snmp::FormatText("CUpdateItems::WriteItem:  SNMP Exception!  SnmpException=%d.",
                                             static_cast<int>(e)));
    } catch (...) {
        ReportEngineMessage("CUpdateItems::WriteItem: Unexpected exception.");
    }
    SetOut(error, kWriteFailed);
    SetOut(errorChanged, true);
    return S_FALSE;
}

namespace {

// The SNMP writes of a bulk write that go to one device.
struct DeviceWrites {
    CSNMPDevice* device = nullptr;
    std::vector<std::unique_ptr<CMibItem>> items;
    std::vector<const BulkWriteEntry*> sources;  // the entry each tag was made from
};

// Stores the outcome of a written tag at the first entry with its full tag id.
void WriteToList(CMibItem& item, std::span<const BulkWriteEntry> entries, std::span<LONG> errors,
                 std::span<bool> errorChanged) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const BulkWriteEntry& entry) { return entry.fullTagId == item.Id(); });
    if (it == entries.end()) {
        ReportEngineMessage(
            snmp::FormatText("CUpdateItems::WriteToList: tag not found! tagId=%s", item.Id().c_str()));
        return;
    }
    const auto position = static_cast<std::size_t>(it - entries.begin());
    errors[position] = ErrorOf(item);
    errorChanged[position] = errors[position] != 0;
}

// SetRequests of at most MaxPollItems var binds each, with the device's address, community, version
// and timing.
void WriteToDevice(snmp::Udp& udp, DeviceWrites& writes, std::span<const BulkWriteEntry> entries,
                   std::span<LONG> errors, std::span<bool> errorChanged) {
    CSNMPDevice& device = *writes.device;
    snmp::CSNMPClass snmp(device.Timeout(), device.Retries(), device.Host(), device.Community(),
                          std::string{}, device.Version());
    const std::size_t batch = static_cast<std::size_t>(std::max(device.MaxPollItems(), LONG{1}));
    for (std::size_t first = 0; first < writes.items.size(); first += batch) {
        snmp::ItemList request;
        std::unordered_map<const snmp::CItemBase*, const BulkWriteEntry*> sources;
        for (std::size_t i = first; i < std::min(first + batch, writes.items.size()); ++i) {
            request.push_back(writes.items[i].get());
            sources.emplace(writes.items[i].get(), writes.sources[i]);
        }
        for (bool again = false; !request.empty(); again = true) {
            if (again) {
                // The refused request gave the other tags the agent's copies of their values; they are
                // sent again as the host gave them.
                for (snmp::CItemBase* item : request) {
                    item->SetValue(sources.at(item)->value, 0);
                }
            }
            LONG errorStatus = 0;
            LONG errorIndex = 0;
            const bool answered =
                snmp.SendItems(snmp::PDU_SET_REQUEST, request, true, &udp, errorStatus, errorIndex);
            if (answered && snmp.BadItem()) {
                // An agent applies a SetRequest whole or not at all: the refused tag, now first, keeps the
                // agent's error and the others go again without it.
                WriteToList(static_cast<CMibItem&>(*request.front()), entries, errors, errorChanged);
                request.pop_front();
                continue;
            }
            if (!answered) {
                // No reply, or no request could be made: nothing was written.
                for (snmp::CItemBase* item : request) {
                    item->SetError(snmp::kNoReplyStatus);
                }
            } else if (errorStatus != 0) {
                // A refusal that names no tag of the request concerns all of them.
                for (snmp::CItemBase* item : request) {
                    item->SetError(errorStatus);
                }
            }
            for (snmp::CItemBase* item : request) {
                WriteToList(static_cast<CMibItem&>(*item), entries, errors, errorChanged);
            }
            break;
        }
    }
}

}  // namespace

HRESULT COneShot::BulkWrite(CDataBase* database, std::span<const BulkWriteEntry> entries,
                            std::span<LONG> errors, std::span<bool> errorChanged) {
    TimedLock lock(m_writeItemMutex, kLockTimeoutMs, "CUpdateItems::BulkWrite", LockTimeoutSink());
    if (errors.size() < entries.size() || errorChanged.size() < entries.size()) {
        return E_INVALIDARG;
    }
    try {
        std::vector<DeviceWrites> devices;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const BulkWriteEntry& entry = entries[i];
            if (entry.writeToDB) {
                WriteToDataBase(database, entry.fullTagId, entry.value, &errors[i], &errorChanged[i]);
                continue;
            }
            if (entry.deviceKind != DV_SNMP) {
                continue;
            }
            if (!snmp::CSNMPClass::CanSetValue(static_cast<BYTE>(entry.type), entry.value)) {
                // Not sent: no SetRequest can carry the value as the tag's type.
                errors[i] = kWrongType;
                errorChanged[i] = true;
                continue;
            }
            auto* device = database == nullptr
                               ? nullptr
                               : dynamic_cast<CSNMPDevice*>(database->FindDevice(
                                     DV_SNMP, database->DeviceKeyForTag(entry.fullTagId, DV_SNMP, DV_NULL)));
            if (device == nullptr) {
                // Nowhere to send it: the value was not written.
                errors[i] = kWriteFailed;
                errorChanged[i] = true;
                continue;
            }
            auto group = std::find_if(devices.begin(), devices.end(),
                                      [&](const DeviceWrites& writes) { return writes.device == device; });
            if (group == devices.end()) {
                group = devices.insert(devices.end(), DeviceWrites{device, {}, {}});
            }
            group->items.push_back(
                WriteTag(entry.fullTagId, device->Host(), DV_SNMP, entry.objId, entry.type, entry.value));
            group->sources.push_back(&entry);
        }
        for (DeviceWrites& writes : devices) {
            // Each device with its own timing, as its polling has it.
            const int timeout = std::max(writes.device->Timeout(), kMinDeviceTimeoutMs);
            const int retries = std::max(writes.device->Retries(), LONG{1});
            WriteToDevice(m_writeTransport.Get(timeout, retries), writes, entries, errors, errorChanged);
        }
        return S_OK;
    } catch (...) {
        ReportEngineMessage("CUpdateItems::BulkWrite: Unexpected exception.");
        return S_FALSE;
    }
}

HRESULT COneShot::GetHostInfoByName(const std::string& hostName, ULONG* hostIp, LONG* error,
                                    std::string* message) {
    snmp::IpAddress address{};
    std::string text;
    const bool found = snmp::GetIpForHostName(hostName, address, text) == 0;
    ULONG ip = 0;
    if (found) {
        std::memcpy(&ip, address.data(), sizeof ip);
    }
    if (hostIp != nullptr) {
        *hostIp = ip;
    }
    SetOut(error, found ? 0 : -1);
    if (message != nullptr) {
        *message = found ? std::string{} : text;
    }
    return S_OK;
}

}  // namespace orvalis::engine
