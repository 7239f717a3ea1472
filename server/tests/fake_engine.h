/*
 * Stands in for the engine behind IUpdateItems, so the server can be tested without SNMP traffic.
 * A test scripts answers through the setters, which store them in maps keyed by tag or object id.
 * It then drives the server and inspects what reached the engine: calls as text such as
 * "UpdateInterval 1000", the recorded writes and a count per id. One mutex, m_mu, is shared by the
 * setters and the const queries, so server threads and the test thread may use the object at the
 * same time.
 */
#pragma once
// An engine that records what the server asks of it and answers as a test scripts it: values
// and error codes per tag for refreshes and single reads, error codes for writes. Reference
// counts per tag show whether every add is matched by one remove.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/component/grainmill.h"

namespace orvalis::server::test {

class FakeEngine : public IUpdateItems {
  public:
    // One scripted reply; a default-built Answer carries S_OK, error 0 and no change flagged.
    struct Answer {
        Variant value;
        LONG error = 0;
        bool changed = false;
        HRESULT hr = S_OK;
    };
    // Snapshot of one received write, returned by Writes() so a test can check its target, SNMP
    // type, value and database flag.
    struct Write {
        LONG kind = 0;
        std::string address;
        std::string objectId;
        std::string id;  // bulk writes
        LONG snmpType = 0;
        Variant value;
        bool toDatabase = false;
    };

    // Attach adopts the count of 1 that m_refs starts with, so the caller owns the only reference
    // without an extra AddRef.
    static ComPtr<FakeEngine> Create() { return ComPtr<FakeEngine>::Attach(new FakeEngine); }

    // Scripting.
    void SetValue(const std::string& id, Answer answer);
    void SetReadAnswer(const std::string& id, Answer answer);
    // hr defaults to S_OK, so a test may script only an SNMP error code.
    void SetWriteError(const std::string& objectIdOrTagId, LONG error, HRESULT hr = S_OK);
    // A later call for the same tag replaces the earlier type, since this is plain map assignment
    // under m_mu.
    void SetAnsweredType(const std::string& tagId, LONG type) {
        std::lock_guard lock(m_mu);
        m_answeredTypes[tagId] = type;
    }

    // What was asked.
    std::vector<std::string> Calls() const;
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    int References(const std::string& id) const;
    std::map<std::string, int> AllReferences() const;
    std::vector<Write> Writes() const;
    // Builds the whole filtered list only to take its size, so Count("Add") counts AddDevice,
    // AddPingDevice, AddItem and every other Add record alike.
    int Count(const std::string& prefix) const { return static_cast<int>(CallsStartingWith(prefix).size()); }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // m_refs is atomic, so server threads may add and drop references concurrently; the result is
    // the new count.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IUpdateItems
    HRESULT put_UpdateInterval(LONG requestedUpdateRate, LONG* actual) override;
    HRESULT AddDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                      LONG lMaxItemsToPoll, BSTR bstrDevName, LONG snmpVersion, BSTR bstrCommnity) override;
    // Returns success without recording anything, so these calls never appear among the recorded
    // calls.
    HRESULT RemoveDevice(LONG, BSTR, BSTR) override { return S_OK; }
    HRESULT AddItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrID, BSTR bstrObjId, LONG lIndex,
                    BSTR bstrCommunity, BSTR bstrEnterprise, LONG lParentDevType, LONG bIsActive) override;
    HRESULT RemoveItem(BSTR bstrID, LONG lDevType, LONG lParentDevType) override;
    HRESULT GetValue(BSTR bstrID, LONG lDevType, LONG lParentDevType, VARIANT* pVar, LONG* lError,
                     VARIANT_BOOL* bError) override;
    HRESULT ReadItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId, LONG lIndex,
                     VARIANT* varVal, LONG* lError, VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName,
                     BSTR bstrTagId) override;
    HRESULT WriteItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId, LONG lType,
                      VARIANT varVal, LONG* lError, VARIANT_BOOL* bError, VARIANT_BOOL writeToDB,
                      LONG snmpVersion) override;
    HRESULT AddDerivedDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) override;
    HRESULT ResetPoint(BSTR bstrID) override;
    // Any server path that walks with ReadNextItem gets E_NOTIMPL here.
    HRESULT ReadNextItem(LONG, BSTR, BSTR, BSTR, BSTR*, LONG*, LONG, VARIANT*, LONG*, VARIANT_BOOL*, LONG,
                         BSTR) override {
        return E_NOTIMPL;
    }
    HRESULT AddHistoryItem(BSTR bstrID, BSTR OwnerID, LONG lType, VARIANT varVal, LONG bIsActive) override;
    HRESULT AddPingDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                          BSTR bstrDevName, BSTR bstrParentDevName) override;
    HRESULT AddNotificationDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) override;
    HRESULT AddDerefItem(BSTR bstrIpAddress, BSTR bstrName, BSTR ObjID) override;
    HRESULT SetErrorHandler(std::intptr_t) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    HRESULT SetThreadsCount(LONG) override { return S_OK; }
    // Reports -1 rather than a real thread count; GetPollGroupsCount below reports a single group.
    HRESULT GetThreadsCount(LONG* count) override {
        *count = -1;
        return S_OK;
    }
    HRESULT GetPollGroupsCount(LONG* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetUpdateInterval(LONG* UpdateInterval) override;
    HRESULT UpdateItemActiveState(BSTR bstrID, LONG isActive) override;
    HRESULT GetHostInfoByName(BSTR, ULONG*, LONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT BulkWrite(LONG arrSize, SAFEARRAY* lDevTypes, SAFEARRAY* bstrIpAddresses,
                      SAFEARRAY* bstrCommunities, SAFEARRAY* bstrObjIds, SAFEARRAY* bstrFullTagIds,
                      SAFEARRAY* lTypes, SAFEARRAY* varVals, SAFEARRAY* lErrors, SAFEARRAY* bErrors,
                      SAFEARRAY* writeToDBs, SAFEARRAY* snmpVersions) override;
    // The type set for the tag (0 by default).
    HRESULT GetAnsweredType(BSTR bstrID, LONG* plType) override;

  private:
    // Private, so objects are built only through Create.
    FakeEngine() = default;
    void Record(std::string call);

    // Starts at 1 for the reference that Create hands out.
    std::atomic<ULONG> m_refs{1};
    // Mutable so the const query methods can lock it too.
    mutable std::mutex m_mu;
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_references;
    std::map<std::string, Answer> m_values;
    std::map<std::string, Answer> m_reads;
    // The error code and HRESULT scripted through SetWriteError, per object or tag id.
    std::map<std::string, std::pair<LONG, HRESULT>> m_writeErrors;
    std::map<std::string, LONG> m_answeredTypes;
    std::vector<Write> m_writes;
    LONG m_interval = 1000;
};

}  // namespace orvalis::server::test
