#pragma once
// Public interface of the polling engine component (libgrainmill.so): the engine itself
// (class UpdateItems) and the network search (class PingRage). Methods are listed in the order of
// their dispatch ids, 1 upwards.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C60}
constexpr CLSID CLSID_UpdateItems{
    0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x60}};
// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C61}
constexpr CLSID CLSID_PingRage{0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x61}};
// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C70}
constexpr IID IID_IUpdateItems{0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x70}};
// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C71}
constexpr IID IID_IPingRage{0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x71}};
// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C80}: the type library "Grainmill 1.0 Type Library".
constexpr GUID LIBID_GRAINMILLLib{
    0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x80}};

inline constexpr const char* kUpdateItemsProgId = "Grainmill.UpdateItems.1";
inline constexpr const char* kUpdateItemsVersionIndependentProgId = "Grainmill.UpdateItems";
inline constexpr const char* kPingRageProgId = "Grainmill.PingRage.1";
inline constexpr const char* kPingRageVersionIndependentProgId = "Grainmill.PingRage";

// The message handler of SetErrorHandler: called with each engine message, on any thread.
using GrainmillErrorHandler = void (*)(const char* text);

// Error codes (lError) that come with values: 0 good; 1 to 18 the agent's error status (3 also: no
// reply to the last poll; 5 also: a write got no reply or its tag is unknown); -1 the device is
// not responding or a one-shot read failed. Device kinds are the DeviceTypes of store/enums.h.
struct IUpdateItems : IUnknown {
    // Sets the wait time between cycles when 1000 to 2000 ms; returns the wait time in force.
    virtual HRESULT put_UpdateInterval(LONG requestedUpdateRate, LONG* actual) = 0;
    virtual HRESULT AddDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                              LONG lMaxItemsToPoll, BSTR bstrDevName, LONG snmpVersion,
                              BSTR bstrCommnity) = 0;
    // Does nothing: devices live as long as the engine.
    virtual HRESULT RemoveDevice(LONG lDevType, BSTR bstrID, BSTR bstrDevName) = 0;
    virtual HRESULT AddItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrID, BSTR bstrObjId, LONG lIndex,
                            BSTR bstrCommunity, BSTR bstrEnterprise, LONG lParentDevType, LONG bIsActive) = 0;
    virtual HRESULT RemoveItem(BSTR bstrID, LONG lDevType, LONG lParentDevType) = 0;
    // S_FALSE when the tag is unknown or its device is not responding (lError -1).
    virtual HRESULT GetValue(BSTR bstrID, LONG lDevType, LONG lParentDevType, VARIANT* pVar, LONG* lError,
                             VARIANT_BOOL* bError) = 0;
    virtual HRESULT ReadItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                             LONG lIndex, VARIANT* varVal, LONG* lError, VARIANT_BOOL* bError,
                             LONG snmpVersion, BSTR bstrDevName, BSTR bstrTagId) = 0;
    virtual HRESULT WriteItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                              LONG lType, VARIANT varVal, LONG* lError, VARIANT_BOOL* bError,
                              VARIANT_BOOL writeToDB, LONG snmpVersion) = 0;
    virtual HRESULT AddDerivedDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) = 0;
    virtual HRESULT ResetPoint(BSTR bstrID) = 0;
    // bstrObjId is in/out: the caller's BSTR is freed and replaced.
    virtual HRESULT ReadNextItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrBase,
                                 BSTR* bstrObjId, LONG* lDataType, LONG lIndex, VARIANT* varVal, LONG* lError,
                                 VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName) = 0;
    virtual HRESULT AddHistoryItem(BSTR bstrID, BSTR OwnerID, LONG lType, VARIANT varVal, LONG bIsActive) = 0;
    virtual HRESULT AddPingDevice(BSTR bstrIpAddress, LONG lTimeOut, LONG lRetries, LONG lMaxWaitCount,
                                  BSTR bstrDevName, BSTR bstrParentDevName) = 0;
    virtual HRESULT AddNotificationDevice(BSTR bstrIpAddress, BSTR bstrDevName, BSTR bstrParentDevName) = 0;
    virtual HRESULT AddDerefItem(BSTR bstrIpAddress, BSTR bstrName, BSTR ObjID) = 0;
    // The address of a GrainmillErrorHandler (in-process only); queued messages are delivered at once.
    virtual HRESULT SetErrorHandler(std::intptr_t lErrorHandler) = 0;
    // Does nothing: the engine stops when the object is released.
    virtual HRESULT Shutdown() = 0;
    // Does nothing: the thread count comes from "MaxThreadsNumber".
    virtual HRESULT SetThreadsCount(LONG count) = 0;
    // Always -1.
    virtual HRESULT GetThreadsCount(LONG* count) = 0;
    virtual HRESULT GetPollGroupsCount(LONG* count) = 0;
    virtual HRESULT GetUpdateInterval(LONG* UpdateInterval) = 0;
    virtual HRESULT UpdateItemActiveState(BSTR bstrID, LONG isActive) = 0;
    // hostIp: the first IPv4 address, its 4 bytes in network order as one 32-bit value.
    virtual HRESULT GetHostInfoByName(BSTR bstrHostName, ULONG* hostIp, LONG* lError, BSTR* bstrErrorMsg) = 0;
    // Parallel one-dimensional arrays of arrSize entries: VT_I4 lDevTypes, VT_BSTR bstrIpAddresses,
    // bstrCommunities, bstrObjIds, bstrFullTagIds, VT_I4 lTypes, VT_VARIANT varVals, VT_BOOL
    // writeToDBs, VT_I4 snmpVersions; lErrors (VT_I4) and bErrors (VT_BOOL) are filled in place.
    virtual HRESULT BulkWrite(LONG arrSize, SAFEARRAY* lDevTypes, SAFEARRAY* bstrIpAddresses,
                              SAFEARRAY* bstrCommunities, SAFEARRAY* bstrObjIds, SAFEARRAY* bstrFullTagIds,
                              SAFEARRAY* lTypes, SAFEARRAY* varVals, SAFEARRAY* lErrors, SAFEARRAY* bErrors,
                              SAFEARRAY* writeToDBs, SAFEARRAY* snmpVersions) = 0;
    // The BER type of the value the agent last answered with for a tag the engine holds: what a
    // tag configured without a type is written as. S_FALSE with 0 when the tag is unknown or no
    // value came yet.
    virtual HRESULT GetAnsweredType(BSTR bstrID, LONG* plType) = 0;
};

struct IPingRage : IUnknown {
    // S_FALSE when either address is not dotted IPv4 text.
    virtual HRESULT SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) = 0;
    virtual HRESULT InitIterator() = 0;
    // S_FALSE, with nothing filled in, when the results are exhausted.
    virtual HRESULT GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                                    LONG* snmpVersion) = 0;
};

// {6A1E2C4D-8B3F-4E5A-9C7D-1F2E3A4B5C72}: the progress window of the search object's running
// search, for a caller that shows it elsewhere (the server hands it to the editor). Offered by the
// same object as IPingRage; called from other threads while SearchRange runs.
constexpr IID IID_IPingRageProgress{
    0x6A1E2C4D, 0x8B3F, 0x4E5A, {0x9C, 0x7D, 0x1F, 0x2E, 0x3A, 0x4B, 0x5C, 0x72}};
struct IPingRageProgress : IUnknown {
    // The status and address texts of the running search; bRunning 0 (and the texts of the last
    // search, or empty) when none runs.
    virtual HRESULT GetProgress(BSTR* bstrStatus, BSTR* bstrAddress, LONG* bRunning) = 0;
    // Presses the running search's Stop; S_FALSE when no search runs.
    virtual HRESULT StopSearch() = 0;
};
