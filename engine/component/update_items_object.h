/*
 * Declares CUpdateItems, the COM object behind IUpdateItems. Its methods take the interface's
 * BSTR, VARIANT and SAFEARRAY arguments and forward them to a lazily created CDataBase or to a
 * COneShot reader. Construction and destruction are private, so instances come only through the
 * ComObject base, which is a friend.
 */
#pragma once
// The engine as the OPC server sees it: one item database per object, created and started on the
// object's first call and stopped when the object is released.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/component/com_object.h"
#include "engine/component/grainmill.h"
#include "engine/data_base.h"
#include "engine/one_shot.h"

namespace orvalis::engine {

class CUpdateItems final : public ComObject<CUpdateItems, IUpdateItems> {
  public:
    // Returns IID_IUpdateItems, the interface named in the ComObject base.
    static const IID& InterfaceId() { return IID_IUpdateItems; }

    // Asks for a new poll wait time; actual receives the time in force, which changes only for
    // requests from 1000 to 2000 ms.
    HRESULT put_UpdateInterval(LONG requestedUpdateRate, LONG* actual) override;
    HRESULT AddDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                      LONG lMaxItemsToPoll, BSTR bstrDevName, LONG snmpVersion, BSTR bstrCommnity) override;
    HRESULT RemoveDevice(LONG lDevType, BSTR bstrID, BSTR bstrDevName) override;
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
    HRESULT ReadNextItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrBase,
                         BSTR* bstrObjId, LONG* lDataType, LONG lIndex, VARIANT* varVal, LONG* lError,
                         VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName) override;
    HRESULT AddHistoryItem(BSTR bstrID, BSTR OwnerID, LONG lType, VARIANT varVal, LONG bIsActive) override;
    HRESULT AddPingDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                          BSTR bstrDevName, BSTR bstrParentDevName) override;
    HRESULT AddNotificationDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) override;
    HRESULT AddDerefItem(BSTR bstrIpAddress, BSTR bstrName, BSTR ObjID) override;
    // The handler arrives as an integer holding its address and is cast back to an ErrorHandler.
    HRESULT SetErrorHandler(std::intptr_t lErrorHandler) override;
    HRESULT Shutdown() override;
    HRESULT SetThreadsCount(LONG count) override;
    HRESULT GetThreadsCount(LONG* count) override;
    HRESULT GetPollGroupsCount(LONG* count) override;
    HRESULT GetUpdateInterval(LONG* UpdateInterval) override;
    HRESULT UpdateItemActiveState(BSTR bstrID, LONG isActive) override;
    HRESULT GetHostInfoByName(BSTR bstrHostName, ULONG* hostIp, LONG* lError, BSTR* bstrErrorMsg) override;
    // Each SAFEARRAY is a parallel one-dimensional array read at indexes 0 to arrSize - 1; lErrors
    // and bErrors are read first and then written back.
    HRESULT BulkWrite(LONG arrSize, SAFEARRAY* lDevTypes, SAFEARRAY* bstrIpAddresses,
                      SAFEARRAY* bstrCommunities, SAFEARRAY* bstrObjIds, SAFEARRAY* bstrFullTagIds,
                      SAFEARRAY* lTypes, SAFEARRAY* varVals, SAFEARRAY* lErrors, SAFEARRAY* bErrors,
                      SAFEARRAY* writeToDBs, SAFEARRAY* snmpVersions) override;
    // S_FALSE when the tag is unknown or has no answered type yet.
    HRESULT GetAnsweredType(BSTR bstrID, LONG* plType) override;

  private:
    // ComObject needs the private constructor and destructor to create and delete instances.
    friend class ComObject<CUpdateItems, IUpdateItems>;
    CUpdateItems();
    ~CUpdateItems() override;

    // The database, created with a wait time of 1000 ms and started on first use.
    CDataBase& DataBase();

    // Guards only the creation of m_pDataBase in DataBase().
    std::mutex m_mutex;
    // Null until the first call; released in the destructor.
    std::unique_ptr<CDataBase> m_pDataBase;
    // Serves reads and writes outside the polling cycle; it is handed the database as an argument
    // on each call.
    COneShot m_oneShot;
};

}  // namespace orvalis::engine
