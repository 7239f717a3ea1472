#pragma once
// Public interfaces of the configuration store (libstockroll.so): the device collection
// (DeviceFiles / IDeviceFiles), devices (Device / IDevice) and tags (QueryItem / IQueryItem).
// Only DeviceFiles is creatable, by CLSID or by the ProgID "Stockroll.DeviceFiles".
// Texts are BSTRs (UTF-8); output BSTRs and interface pointers belong to the caller.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "store/enums.h"

// A file object of the store passed across its interface as a number. Meaningful only to the
// store's own reader and writer, inside the process that opened the file.
using STOCKROLL_FILE = std::intptr_t;

// {1411AA7E-44B6-4286-A526-FC3A66027494}
constexpr CLSID CLSID_DeviceFiles{
    0x1411AA7E, 0x44B6, 0x4286, {0xA5, 0x26, 0xFC, 0x3A, 0x66, 0x02, 0x74, 0x94}};
// {F0CE4611-D798-4ACB-81C3-27369F447463}
constexpr CLSID CLSID_Device{0xF0CE4611, 0xD798, 0x4ACB, {0x81, 0xC3, 0x27, 0x36, 0x9F, 0x44, 0x74, 0x63}};
// {EABC325D-1E1D-46E5-B373-1BABC68065F4}
constexpr CLSID CLSID_QueryItem{0xEABC325D, 0x1E1D, 0x46E5, {0xB3, 0x73, 0x1B, 0xAB, 0xC6, 0x80, 0x65, 0xF4}};
// {9A7051B9-D09B-43CF-8D5C-4D1929271C57}
constexpr IID IID_IDeviceFiles{0x9A7051B9, 0xD09B, 0x43CF, {0x8D, 0x5C, 0x4D, 0x19, 0x29, 0x27, 0x1C, 0x57}};
// {8FA9160B-8C6A-4620-B1AE-41ECFFE46E0C}
constexpr IID IID_IDevice{0x8FA9160B, 0x8C6A, 0x4620, {0xB1, 0xAE, 0x41, 0xEC, 0xFF, 0xE4, 0x6E, 0x0C}};
// {A0D62DCA-2527-470D-8AF3-9490AA54EC64}
constexpr IID IID_IQueryItem{0xA0D62DCA, 0x2527, 0x470D, {0x8A, 0xF3, 0x94, 0x90, 0xAA, 0x54, 0xEC, 0x64}};
// The type library "Stockroll 1.0 Type Library": {4F406371-8847-40AE-B8BB-56C45E1BAB1F}
constexpr GUID LIBID_STOCKROLLLib{
    0x4F406371, 0x8847, 0x40AE, {0xB8, 0xBB, 0x56, 0xC4, 0x5E, 0x1B, 0xAB, 0x1F}};

struct IQueryItem : IUnknown {
    virtual HRESULT get_Name(BSTR* pVal) = 0;
    virtual HRESULT put_Name(BSTR newVal) = 0;
    virtual HRESULT get_Description(BSTR* pVal) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT get_AccessType(LONG* pVal) = 0;
    virtual HRESULT put_AccessType(LONG newVal) = 0;
    virtual HRESULT get_DataType(LONG* pVal) = 0;
    virtual HRESULT put_DataType(LONG newVal) = 0;
    virtual HRESULT get_PoleRate(LONG* pVal) = 0;
    virtual HRESULT put_PoleRate(LONG newVal) = 0;
    virtual HRESULT get_OffSetFromBase(LONG* pVal) = 0;
    virtual HRESULT put_OffSetFromBase(LONG newVal) = 0;
    virtual HRESULT get_HistoryFlags(LONG* pVal) = 0;
    virtual HRESULT put_HistoryFlags(LONG newVal) = 0;
    virtual HRESULT get_Type(LONG* pVal) = 0;
    virtual HRESULT put_Type(LONG newVal) = 0;
    // Put puts a "." in front of an OID that lacks it; equations (texts containing "return")
    // are kept as given.
    virtual HRESULT get_ObjectId(BSTR* pVal) = 0;
    virtual HRESULT put_ObjectId(BSTR newVal) = 0;
    virtual HRESULT SaveItem(STOCKROLL_FILE file) = 0;
    virtual HRESULT LoadItem(STOCKROLL_FILE file) = 0;
    virtual HRESULT LoadItemPre(STOCKROLL_FILE file) = 0;
    // Left unchanged (and S_OK) for a data type without an SNMP or variant form.
    virtual HRESULT get_SnmpType(LONG* pVal) = 0;
    virtual HRESULT get_VariantType(LONG* pVal) = 0;
    virtual HRESULT NewItem(BSTR name, IQueryItem** item) = 0;
    virtual HRESULT get_Count(LONG* pVal) = 0;
    virtual HRESULT Item(VARIANT index, IQueryItem** item) = 0;
    virtual HRESULT ItemByName(BSTR name, IQueryItem** item) = 0;
    virtual HRESULT Rename(BSTR oldName, BSTR newName) = 0;
    virtual HRESULT Delete(BSTR name) = 0;
    virtual HRESULT get_CanExpand(LONG* pVal) = 0;
    virtual HRESULT get_HistoryName(LONG lFlag, BSTR* pVal) = 0;
    virtual HRESULT get_HistoryFlagsValue(LONG lFlag, LONG* pVal) = 0;
    virtual HRESULT put_HistoryFlagsValue(LONG lFlag, LONG newVal) = 0;
};

struct IDevice : IUnknown {
    virtual HRESULT get_Device(BSTR* pVal) = 0;
    virtual HRESULT put_Device(BSTR newVal) = 0;
    virtual HRESULT get_Name(BSTR* pVal) = 0;
    // Also names the device's file. A name that is not a plain file name (containing "/" or a
    // zero byte) is refused with E_INVALIDARG.
    virtual HRESULT put_Name(BSTR newVal) = 0;
    virtual HRESULT get_IPAddress(BSTR* pVal) = 0;
    virtual HRESULT put_IPAddress(BSTR newVal) = 0;
    virtual HRESULT get_Description(BSTR* pVal) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT get_ImageFile(BSTR* pVal) = 0;
    virtual HRESULT put_ImageFile(BSTR newVal) = 0;
    virtual HRESULT get_HardwareRev(BSTR* pVal) = 0;
    virtual HRESULT put_HardwareRev(BSTR newVal) = 0;
    virtual HRESULT get_Community(BSTR* pVal) = 0;
    virtual HRESULT put_Community(BSTR newVal) = 0;
    virtual HRESULT NewItem(BSTR name, IQueryItem** item) = 0;
    virtual HRESULT get_Count(LONG* pVal) = 0;
    // Save replaces the device file as a whole or not at all; a failure is reported through the
    // message sink and returned.
    virtual HRESULT Save() = 0;
    virtual HRESULT Load() = 0;
    virtual HRESULT Delete(BSTR name) = 0;
    virtual HRESULT DeleteAll() = 0;
    virtual HRESULT SetFileName(BSTR name) = 0;
    virtual HRESULT Item(VARIANT index, IQueryItem** item) = 0;
    virtual HRESULT ItemByName(BSTR name, IQueryItem** item) = 0;
    virtual HRESULT Rename(BSTR oldName, BSTR newName) = 0;
    virtual HRESULT get_IsDerived(LONG* pVal) = 0;
    virtual HRESULT get_TimeOut(LONG* pVal) = 0;
    virtual HRESULT put_TimeOut(LONG newVal) = 0;
    virtual HRESULT get_Retries(LONG* pVal) = 0;
    virtual HRESULT put_Retries(LONG newVal) = 0;
    virtual HRESULT get_MaxWaitCount(LONG* pVal) = 0;
    virtual HRESULT put_MaxWaitCount(LONG newVal) = 0;
    virtual HRESULT get_MaxPollItems(LONG* pVal) = 0;
    virtual HRESULT put_MaxPollItems(LONG newVal) = 0;
    virtual HRESULT get_CanExpand(LONG* pVal) = 0;
    virtual HRESULT get_DeviceDerived(IDevice** pVal) = 0;
    virtual HRESULT get_NetworkAnalyst(IDevice** pVal) = 0;
    virtual HRESULT get_HeartBeat(IDevice** pVal) = 0;
    virtual HRESULT get_Notification(IDevice** pVal) = 0;
    virtual HRESULT get_ParentDevice(IDevice** pVal) = 0;
    virtual HRESULT get_Type(LONG* pVal) = 0;
    virtual HRESULT get_EnableNetworkAnalyst(LONG* pVal) = 0;
    virtual HRESULT put_EnableNetworkAnalyst(LONG newVal) = 0;
    virtual HRESULT get_SNMPVersion(LONG* pVal) = 0;
    virtual HRESULT put_SNMPVersion(LONG newVal) = 0;
};

struct IDeviceFiles : IUnknown {
    virtual HRESULT NewDevice(BSTR name, LONG lDevType, IDevice** device) = 0;
    virtual HRESULT LoadFiles() = 0;
    virtual HRESULT get_Count(LONG* pVal) = 0;
    virtual HRESULT Item(VARIANT index, IDevice** device) = 0;
    virtual HRESULT Delete(BSTR name) = 0;
    virtual HRESULT SaveAll() = 0;
    virtual HRESULT SetScanPosition() = 0;
    virtual HRESULT GetScanPosition(IDevice** device) = 0;
    virtual HRESULT ItemByName(BSTR name, IDevice** device) = 0;
    virtual HRESULT get_TimeOut(LONG* pVal) = 0;
    virtual HRESULT put_TimeOut(LONG newVal) = 0;
    virtual HRESULT get_Retries(LONG* pVal) = 0;
    virtual HRESULT put_Retries(LONG newVal) = 0;
    virtual HRESULT get_OPCScanRate(LONG* pVal) = 0;
    virtual HRESULT put_OPCScanRate(LONG newVal) = 0;
    virtual HRESULT get_SNMPDevScanRate(LONG* pVal) = 0;
    virtual HRESULT put_SNMPDevScanRate(LONG newVal) = 0;
    virtual HRESULT get_SyncReadRate(LONG* pVal) = 0;
    virtual HRESULT put_SyncReadRate(LONG newVal) = 0;
    virtual HRESULT get_SyncReadFromDev(LONG* pVal) = 0;
    virtual HRESULT put_SyncReadFromDev(LONG newVal) = 0;
    virtual HRESULT get_KeepAlive(LONG* pVal) = 0;
    virtual HRESULT put_KeepAlive(LONG newVal) = 0;
    virtual HRESULT Rename(BSTR oldName, BSTR newName) = 0;
    virtual HRESULT get_TemplatePath(BSTR* pVal) = 0;
    virtual HRESULT get_HelpFile(BSTR* pVal) = 0;
    // Ends in "/".
    virtual HRESULT get_DataPath(BSTR* pVal) = 0;
    virtual HRESULT get_DerivedDevice(IDevice** pVal) = 0;
};
