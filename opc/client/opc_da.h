#pragma once
// The OPC DA 2.0 client interfaces, as COM-style interfaces over the platform's COM types.
// The viewer and the dashboard call these; the implementation speaks OPC UA underneath
// (connection.h creates a server object).
//
// Memory as in OPC DA: every array and string an interface hands out is allocated with
// CoTaskMemAlloc and freed by the caller with CoTaskMemFree (VARIANTs inside with VariantClear);
// strings (LPWSTR) are UTF-8 text, like the platform's BSTR.
//
// Qualities, access rights, browse types and directions and server states are the toolkit's
// (opc/toolkit/tk_types.h), so that both sides of the wire use one set of constants.

#include <cstddef>
#include <cstdint>

#include "opc/toolkit/tk_types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using BOOL = std::int32_t;
using FLOAT = float;
using WCHAR = char;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = WCHAR*;
using OPCHANDLE = DWORD;

// The task allocator: what the interfaces hand out is freed with CoTaskMemFree.
void* CoTaskMemAlloc(std::size_t cb);
void CoTaskMemFree(void* pv);

// Data sources of IOPCSyncIO::Read.
using OPCDATASOURCE = DWORD;
constexpr OPCDATASOURCE OPC_DS_CACHE = 1;
constexpr OPCDATASOURCE OPC_DS_DEVICE = 2;

// OPC_NS_HIERARCHIAL/OPC_NS_FLAT, OPC_BRANCH/OPC_LEAF/OPC_FLAT, OPC_BROWSE_UP/DOWN/TO: tk_types.h.
using OPCNAMESPACETYPE = DWORD;
using OPCBROWSETYPE = DWORD;
using OPCBROWSEDIRECTION = DWORD;
// OPC_STATUS_RUNNING .. OPC_STATUS_TEST: tk_types.h; the connection reports COMM_FAULT while
// it has lost the server and is reconnecting.
using OPCSERVERSTATE = DWORD;
constexpr OPCSERVERSTATE OPC_STATUS_COMM_FAULT = 6;

// Quality bits (OPC_QUALITY_BAD, OPC_QUALITY_COMM_FAILURE, OPC_QUALITY_GOOD: tk_types.h).
constexpr WORD OPC_QUALITY_MASK = 0xC0;
constexpr WORD OPC_STATUS_MASK = 0xFC;
constexpr WORD OPC_LIMIT_MASK = 0x03;
constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
constexpr WORD OPC_QUALITY_CONFIG_ERROR = 0x04;
constexpr WORD OPC_QUALITY_NOT_CONNECTED = 0x08;
constexpr WORD OPC_QUALITY_DEVICE_FAILURE = 0x0C;
constexpr WORD OPC_QUALITY_OUT_OF_SERVICE = 0x1C;
constexpr WORD OPC_QUALITY_LOCAL_OVERRIDE = 0xD8;

// Result codes of OPC DA not in platform/com/hresult.h.
constexpr HRESULT OPC_E_DUPLICATENAME = MakeHr(0xC004000C);
constexpr HRESULT OPC_S_UNSUPPORTEDRATE = MakeHr(0x0004000D);
constexpr HRESULT OPC_S_CLAMP = MakeHr(0x0004000E);
constexpr HRESULT OPC_S_INUSE = MakeHr(0x0004000F);
constexpr HRESULT OPC_E_NOTFOUND = MakeHr(0xC0040011);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHr(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHr(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHr(0x80040202);

// Property ids (OPC_PROP_CDT .. OPC_PROP_SCANRATE, OPC_PROP_DESC: tk_types.h) the server adds.
constexpr DWORD OPC_PROP_IMAGEFILE = 5002;
constexpr DWORD OPC_PROP_OBJECTID = 5003;
constexpr DWORD OPC_PROP_INDEX = 5004;
constexpr DWORD OPC_PROP_BROWSEKIND = 5005;

struct OPCITEMDEF {
    LPWSTR szAccessPath = nullptr;
    LPWSTR szItemID = nullptr;
    BOOL bActive = 1;
    OPCHANDLE hClient = 0;
    DWORD dwBlobSize = 0;
    BYTE* pBlob = nullptr;
    VARTYPE vtRequestedDataType = VT_EMPTY;
    WORD wReserved = 0;
};

struct OPCITEMRESULT {
    OPCHANDLE hServer = 0;
    VARTYPE vtCanonicalDataType = VT_EMPTY;
    WORD wReserved = 0;
    DWORD dwAccessRights = 0;
    DWORD dwBlobSize = 0;
    BYTE* pBlob = nullptr;
};

struct OPCITEMSTATE {
    OPCHANDLE hClient = 0;
    FILETIME ftTimeStamp;
    WORD wQuality = 0;
    WORD wReserved = 0;
    VARIANT vDataValue;
};

struct OPCSERVERSTATUS {
    FILETIME ftStartTime;
    FILETIME ftCurrentTime;
    FILETIME ftLastUpdateTime;
    OPCSERVERSTATE dwServerState = 0;
    DWORD dwGroupCount = 0;
    DWORD dwBandWidth = 0;
    WORD wMajorVersion = 0;
    WORD wMinorVersion = 0;
    WORD wBuildNumber = 0;
    WORD wReserved = 0;
    LPWSTR szVendorInfo = nullptr;
};

// Interface ids: the OPC Foundation's and Windows' own values.
constexpr IID IID_IOPCServer{0x39c13a4d, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCBrowseServerAddressSpace{
    0x39c13a4f, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCGroupStateMgt{
    0x39c13a50, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCSyncIO{0x39c13a52, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCItemMgt{0x39c13a54, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCDataCallback{
    0x39c13a70, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCAsyncIO2{0x39c13a71, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IOPCItemProperties{
    0x39c13a72, 0x011e, 0x11d0, {0x96, 0x75, 0x00, 0x20, 0xaf, 0xd8, 0xad, 0xb3}};
constexpr IID IID_IEnumString{0x00000101, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IEnumString : IUnknown {
    // Up to celt strings (each freed with CoTaskMemFree); S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumString** ppenum) = 0;
};

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

struct IOPCServer : IUnknown {
    // riid: IID_IUnknown or any of the group's interfaces. The revised rate is what the server
    // grants (the subscription's publishing interval); OPC_S_UNSUPPORTEDRATE when it differs.
    virtual HRESULT AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                             OPCHANDLE hClientGroup, LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID,
                             OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate, REFIID riid,
                             IUnknown** ppUnk) = 0;
    virtual HRESULT GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) = 0;
    virtual HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) = 0;
    virtual HRESULT GetStatus(OPCSERVERSTATUS** ppServerStatus) = 0;
    virtual HRESULT RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) = 0;
};

struct IOPCBrowseServerAddressSpace : IUnknown {
    virtual HRESULT QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) = 0;
    virtual HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) = 0;
    // Names at the current position ("*" and "?" in the filter); OPC_FLAT gives the item ids of
    // every leaf below it.
    virtual HRESULT BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                     VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                     IEnumString** ppIEnumString) = 0;
    virtual HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) = 0;
    virtual HRESULT BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) = 0;
};

struct IOPCItemProperties : IUnknown {
    virtual HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                             LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) = 0;
    // S_FALSE when some property failed (see the per-property errors); OPC_E_UNKNOWNITEMID when
    // the id names nothing.
    virtual HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                      VARIANT** ppvData, HRESULT** ppErrors) = 0;
    virtual HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                  LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) = 0;
};

struct IOPCGroupStateMgt : IUnknown {
    virtual HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                             FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                             OPCHANDLE* phServerGroup) = 0;
    // Null pointers leave a value as it is; the revised rate is the one the server granted.
    virtual HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                             LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID,
                             OPCHANDLE* phClientGroup) = 0;
    virtual HRESULT SetName(LPCWSTR szName) = 0;
};

struct IOPCItemMgt : IUnknown {
    // S_FALSE when some items failed (see the per-item errors).
    virtual HRESULT AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                             HRESULT** ppErrors) = 0;
    virtual HRESULT ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                  OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) = 0;
    virtual HRESULT RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) = 0;
    virtual HRESULT SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) = 0;
    virtual HRESULT SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                     HRESULT** ppErrors) = 0;
    virtual HRESULT SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                                 HRESULT** ppErrors) = 0;
};

struct IOPCSyncIO : IUnknown {
    // OPC_DS_CACHE serves the group's update rate worth of age; OPC_DS_DEVICE asks the device.
    virtual HRESULT Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                         OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) = 0;
    // Values of any type: each is converted to its item's canonical type first; a value that
    // does not convert fails that item with DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW) and is not
    // sent. Per item: S_OK written, S_FALSE the server took it but the device refused it.
    virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) = 0;
};

struct IOPCAsyncIO2 : IUnknown {
    virtual HRESULT Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                         HRESULT** ppErrors) = 0;
    virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                          DWORD* pdwCancelID, HRESULT** ppErrors) = 0;
    virtual HRESULT Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) = 0;
    virtual HRESULT Cancel2(DWORD dwCancelID) = 0;
    virtual HRESULT SetEnable(BOOL bEnable) = 0;
    virtual HRESULT GetEnable(BOOL* pbEnable) = 0;
};

// The sink a client advises on the group's connection point. Called on the connection's
// network thread, never two at a time for one group; the arrays belong to the caller.
struct IOPCDataCallback : IUnknown {
    virtual HRESULT OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                 HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                 VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                 HRESULT* pErrors) = 0;
    virtual HRESULT OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                   HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                   VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                   HRESULT* pErrors) = 0;
    virtual HRESULT OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                                    OPCHANDLE* pClienthandles, HRESULT* pErrors) = 0;
    virtual HRESULT OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) = 0;
};
