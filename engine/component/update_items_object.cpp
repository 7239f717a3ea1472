/*
 * Exposes the engine to its COM host: each method turns BSTR, VARIANT_BOOL and SAFEARRAY arguments
 * into plain C++ values and forwards them to the object's CDataBase or its COneShot reader.
 * Results are then copied back into the caller's out-parameters. Every method first goes through
 * DataBase(), so whichever call comes first creates and starts the database. Reads and writes
 * outside the polling cycle go to COneShot, which receives the database on each call. For ping and
 * derived tags it also uses the ReadComputed callback that the constructor installs.
 */
#include "engine/component/update_items_object.h"

#include <vector>

#include "engine/derived_device.h"
#include "engine/engine_messages.h"
#include "engine/mib_item.h"
#include "engine/ping_device.h"
#include "snmp/ping_engine.h"

namespace orvalis::engine {
namespace {

// A null BSTR becomes an empty string; the length comes from SysStringLen, so the text is not cut
// short at an embedded null character.
std::string Text(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

VARIANT_BOOL Bool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// One read of a ping or derived tag outside the polling cycle: a ping list with a 500 ms reply
// wait pings the address once; a derived list computes the tag once from the current values.
bool ReadComputed(LONG deviceKind, CDataBase* database, CMibItem& item, const std::string& ipAddress,
                  const std::string& /*deviceName*/) {
    // Any kind other than DV_PING is treated as a derived tag here.
    if (deviceKind == DV_PING) {
        CPingPollItems list(ipAddress, 500, 1, 1);
        list.AddItem(&item);
        const std::vector<std::string> hosts{ipAddress};
        std::vector<BYTE> results(1, 0);
        DWORD elapsed = 0;
        // The single host is pinged once; a nonzero code is reported and the read fails without
        // touching the item.
        const int code = snmp::DoPingLsPing(hosts, results, &elapsed);
        if (code != 0) {
            ReportEngineMessage(PingResultText(code));
            return false;
        }
        // results[0] holds the answer for the only host, and ApplyResult gives it to the item
        // added to the list above.
        list.ApplyResult(results[0]);
        return true;
    }
    CDerivedPollItems list(database);
    list.AddItem(&item);
    // The list holds just this item, so updating it by its id computes this one tag, and that
    // outcome is the read's result.
    return list.UpdateItem(nullptr, database, item.Id());
}

// Element i of a one-dimensional array (a missing array or index reads as empty).
template <class T>
T Element(SAFEARRAY* array, LONG i) {
    T value{};
    if (array != nullptr) {
        // SafeArrayGetElement copies the element, so a BSTR obtained this way belongs to the
        // caller and must be freed by it.
        SafeArrayGetElement(array, &i, &value);
    }
    return value;
}

std::string TextElement(SAFEARRAY* array, LONG i) {
    // The copy taken from the array is freed once converted; freeing a null BSTR does nothing.
    BSTR text = Element<BSTR>(array, i);
    std::string result = Text(text);
    SysFreeString(text);
    return result;
}

}  // namespace

CUpdateItems::CUpdateItems() {
    // ReadComputed serves the one-shot reads of ping and derived tags, which are read by pinging
    // or computing rather than by an SNMP request.
    m_oneShot.SetComputedReader(&ReadComputed);
}

CUpdateItems::~CUpdateItems() {
    // Releasing the database in the body stops it while m_oneShot still exists; left to member
    // destruction, m_oneShot, declared last, would be destroyed first.
    m_pDataBase.reset();
}

CDataBase& CUpdateItems::DataBase() {
    // The lock makes concurrent first calls create and start a single database; the returned
    // reference is used after the lock is released and stays valid until the destructor.
    std::lock_guard lock(m_mutex);
    if (!m_pDataBase) {
        m_pDataBase = std::make_unique<CDataBase>(1000);
        m_pDataBase->Start();
    }
    return *m_pDataBase;
}

HRESULT CUpdateItems::put_UpdateInterval(LONG requestedUpdateRate, LONG* actual) {
    // SetWaitTime keeps only requests from 1000 to 2000 ms: asking for 500 leaves the interval as
    // it was (1000 at first), and actual reports the value in force, not the request.
    const LONG inForce = DataBase().SetWaitTime(requestedUpdateRate);
    if (actual != nullptr) {
        *actual = inForce;
    }
    return S_OK;
}

HRESULT CUpdateItems::AddDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                                LONG lMaxItemsToPoll, BSTR bstrDevName, LONG snmpVersion, BSTR bstrCommnity) {
    DataBase().AddSNMPDevice(Text(bstrIpAddress), lTimeOut, lRetries, lMaxWaitCount, lMaxItemsToPoll,
                             Text(bstrDevName), snmpVersion, Text(bstrCommnity));
    return S_OK;
}

HRESULT CUpdateItems::RemoveDevice(LONG, BSTR, BSTR) {
    DataBase();
    return S_OK;
}

HRESULT CUpdateItems::AddItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrID, BSTR bstrObjId, LONG lIndex,
                              BSTR bstrCommunity, BSTR bstrEnterprise, LONG lParentDevType, LONG bIsActive) {
    DataBase().AddItem(lDevType, Text(bstrIpAddress), Text(bstrID), Text(bstrObjId), lIndex,
                       Text(bstrCommunity), Text(bstrEnterprise), lParentDevType, bIsActive);
    return S_OK;
}

HRESULT CUpdateItems::GetAnsweredType(BSTR bstrID, LONG* plType) {
    LONG type = 0;
    // HoldItem adds a reference that the shared pointer gives back on release, so the tag is not
    // deleted while its answered type is read, even if the host removes it meanwhile.
    if (const std::shared_ptr<CMibItem> item = DataBase().HoldItem(Text(bstrID))) {
        type = item->AnsweredType();
    }
    if (plType != nullptr) {
        *plType = type;
    }
    // S_FALSE covers both an unknown tag and a tag whose answered type is still 0.
    return type != 0 ? S_OK : S_FALSE;
}

HRESULT CUpdateItems::RemoveItem(BSTR bstrID, LONG lDevType, LONG lParentDevType) {
    DataBase().RemoveItem(Text(bstrID), lDevType, lParentDevType);
    return S_OK;
}

HRESULT CUpdateItems::GetValue(BSTR bstrID, LONG lDevType, LONG lParentDevType, VARIANT* pVar, LONG* lError,
                               VARIANT_BOOL* bError) {
    bool changed = false;
    LONG error = 0;
    // found is false for an unknown tag and also when the tag's device is down after its first
    // poll; either way the caller gets S_FALSE.
    const bool found = DataBase().GetValue(Text(bstrID), lDevType, lParentDevType, pVar, &error, &changed);
    if (lError != nullptr) {
        *lError = error;
    }
    // bError carries the database's "changed" flag, not whether an error happened.
    if (bError != nullptr) {
        *bError = Bool(changed);
    }
    return found ? S_OK : S_FALSE;
}

HRESULT CUpdateItems::ReadItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                               LONG lIndex, VARIANT* varVal, LONG* lError, VARIANT_BOOL* bError,
                               LONG snmpVersion, BSTR bstrDevName, BSTR bstrTagId) {
    bool changed = false;
    // lError goes straight to the reader; only the changed flag needs converting to a
    // VARIANT_BOOL.
    const HRESULT hr =
        m_oneShot.ReadItem(&DataBase(), lDevType, Text(bstrIpAddress), Text(bstrCommunity), Text(bstrObjId),
                           lIndex, varVal, lError, &changed, snmpVersion, Text(bstrDevName), Text(bstrTagId));
    if (bError != nullptr) {
        *bError = Bool(changed);
    }
    return hr;
}

HRESULT CUpdateItems::WriteItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                                LONG lType, VARIANT varVal, LONG* lError, VARIANT_BOOL* bError,
                                VARIANT_BOOL writeToDB, LONG snmpVersion) {
    bool changed = false;
    // Any writeToDB other than VARIANT_FALSE counts as true.
    const HRESULT hr =
        m_oneShot.WriteItem(&DataBase(), lDevType, Text(bstrIpAddress), Text(bstrCommunity), Text(bstrObjId),
                            lType, varVal, lError, &changed, writeToDB != VARIANT_FALSE, snmpVersion);
    if (bError != nullptr) {
        *bError = Bool(changed);
    }
    return hr;
}

HRESULT CUpdateItems::AddDerivedDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) {
    DataBase().AddDerivedDevice(Text(bstrIpAddress), Text(bstrDevName), Text(bstrParentDevName));
    return S_OK;
}

HRESULT CUpdateItems::ResetPoint(BSTR bstrID) {
    DataBase().ResetItem(Text(bstrID));
    return S_OK;
}

HRESULT CUpdateItems::ReadNextItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrBase,
                                   BSTR* bstrObjId, LONG* lDataType, LONG lIndex, VARIANT* varVal,
                                   LONG* lError, VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName) {
    // Called so that the database exists; the one-shot next-read itself is not given it.
    DataBase();
    // bstrObjId is in and out: the OID the caller holds is where the next-read starts.
    std::string objId = bstrObjId != nullptr ? Text(*bstrObjId) : std::string{};
    bool changed = false;
    // -1 is what the caller gets if the read leaves the type unset.
    LONG dataType = -1;
    const HRESULT hr =
        m_oneShot.ReadNextItem(lDevType, Text(bstrIpAddress), Text(bstrCommunity), Text(bstrBase), &objId,
                               &dataType, lIndex, varVal, lError, &changed, snmpVersion, Text(bstrDevName));
    if (bstrObjId != nullptr) {
        // The caller's old string is freed and replaced by the OID the next-read returned.
        SysFreeString(*bstrObjId);
        *bstrObjId = SysAllocStringView(objId);
    }
    if (lDataType != nullptr) {
        *lDataType = dataType;
    }
    if (bError != nullptr) {
        *bError = Bool(changed);
    }
    return hr;
}

HRESULT CUpdateItems::AddHistoryItem(BSTR bstrID, BSTR OwnerID, LONG lType, VARIANT varVal, LONG bIsActive) {
    DataBase().AddHistoryItem(Text(bstrID), Text(OwnerID), lType, varVal, bIsActive);
    return S_OK;
}

HRESULT CUpdateItems::AddPingDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                                    BSTR bstrDevName, BSTR bstrParentDevName) {
    DataBase().AddPingDevice(Text(bstrIpAddress), lTimeOut, lRetries, lMaxWaitCount, Text(bstrDevName),
                             Text(bstrParentDevName));
    return S_OK;
}

HRESULT CUpdateItems::AddNotificationDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) {
    DataBase().AddNotificationDevice(Text(bstrIpAddress), Text(bstrDevName), Text(bstrParentDevName));
    return S_OK;
}

HRESULT CUpdateItems::AddDerefItem(BSTR bstrIpAddress, BSTR bstrName, BSTR ObjID) {
    // The name and OID arguments change places here: the trap layer takes the OID before the name.
    DataBase().Traps().AddDerefItem(Text(bstrIpAddress), Text(ObjID), Text(bstrName));
    return S_OK;
}

HRESULT CUpdateItems::SetErrorHandler(std::intptr_t lErrorHandler) {
    DataBase();
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host passes its handler's address as a number.
    engine::SetErrorHandler(reinterpret_cast<ErrorHandler>(lErrorHandler));
    return S_OK;
}

HRESULT CUpdateItems::Shutdown() {
    DataBase();
    return S_OK;
}

HRESULT CUpdateItems::SetThreadsCount(LONG) {
    DataBase();
    return S_OK;
}

HRESULT CUpdateItems::GetThreadsCount(LONG* count) {
    DataBase();
    if (count != nullptr) {
        *count = -1;
    }
    return S_OK;
}

HRESULT CUpdateItems::GetPollGroupsCount(LONG* count) {
    const auto groups = static_cast<LONG>(DataBase().GetPollGroupsCount());
    if (count != nullptr) {
        *count = groups;
    }
    return S_OK;
}

HRESULT CUpdateItems::GetUpdateInterval(LONG* UpdateInterval) {
    const LONG waitTime = DataBase().WaitTime();
    if (UpdateInterval != nullptr) {
        *UpdateInterval = waitTime;
    }
    return S_OK;
}

HRESULT CUpdateItems::UpdateItemActiveState(BSTR bstrID, LONG isActive) {
    DataBase().UpdateItemActiveState(Text(bstrID), isActive);
    return S_OK;
}

HRESULT CUpdateItems::GetHostInfoByName(BSTR bstrHostName, ULONG* hostIp, LONG* lError, BSTR* bstrErrorMsg) {
    DataBase();
    std::string message;
    const HRESULT hr = COneShot::GetHostInfoByName(Text(bstrHostName), hostIp, lError, &message);
    if (bstrErrorMsg != nullptr) {
        *bstrErrorMsg = SysAllocStringView(message);
    }
    return hr;
}

HRESULT CUpdateItems::BulkWrite(LONG arrSize, SAFEARRAY* lDevTypes, SAFEARRAY* bstrIpAddresses,
                                SAFEARRAY* bstrCommunities, SAFEARRAY* bstrObjIds, SAFEARRAY* bstrFullTagIds,
                                SAFEARRAY* lTypes, SAFEARRAY* varVals, SAFEARRAY* lErrors, SAFEARRAY* bErrors,
                                SAFEARRAY* writeToDBs, SAFEARRAY* snmpVersions) {
    CDataBase& database = DataBase();
    // A negative arrSize sizes everything at zero, and the loops, which test i < arrSize, then do
    // nothing.
    const std::size_t count = arrSize > 0 ? static_cast<std::size_t>(arrSize) : 0;
    std::vector<BulkWriteEntry> entries(count);
    std::vector<LONG> errors(count, 0);
    // A plain bool array rather than std::vector<bool>, whose packed bits cannot be viewed as the
    // std::span<bool> the bulk write takes.
    std::unique_ptr<bool[]> changed(new bool[count]());
    for (LONG i = 0; i < arrSize; ++i) {
        BulkWriteEntry& entry = entries[static_cast<std::size_t>(i)];
        // A null array supplies zero, an empty string or false for every element, so each of the
        // parallel arrays is optional.
        entry.deviceKind = Element<LONG>(lDevTypes, i);
        entry.ipAddress = TextElement(bstrIpAddresses, i);
        entry.community = TextElement(bstrCommunities, i);
        entry.objId = TextElement(bstrObjIds, i);
        entry.fullTagId = TextElement(bstrFullTagIds, i);
        entry.type = Element<LONG>(lTypes, i);
        if (varVals != nullptr) {
            SafeArrayGetElement(varVals, &i, static_cast<VARIANT*>(&entry.value));
        }
        entry.writeToDB = Element<VARIANT_BOOL>(writeToDBs, i) != VARIANT_FALSE;
        entry.snmpVersion = Element<LONG>(snmpVersions, i);
        // lErrors and bErrors are in and out: their incoming values seed the per-entry state that
        // the bulk write updates.
        errors[static_cast<std::size_t>(i)] = Element<LONG>(lErrors, i);
        changed[static_cast<std::size_t>(i)] = Element<VARIANT_BOOL>(bErrors, i) != VARIANT_FALSE;
    }
    const HRESULT hr = m_oneShot.BulkWrite(&database, entries, errors, std::span<bool>(changed.get(), count));
    for (LONG i = 0; i < arrSize; ++i) {
        // Results go back only to arrays the caller passed; with lErrors null, for example, every
        // entry's error starts at 0 and is not returned.
        if (lErrors != nullptr) {
            SafeArrayPutElement(lErrors, &i, &errors[static_cast<std::size_t>(i)]);
        }
        if (bErrors != nullptr) {
            const VARIANT_BOOL flag = Bool(changed[static_cast<std::size_t>(i)]);
            SafeArrayPutElement(bErrors, &i, &flag);
        }
    }
    return hr;
}

}  // namespace orvalis::engine
