// The entry points of libstockroll.so: class objects, unloading and self-registration.

#include <array>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "store/device_files.h"

namespace stockroll {
namespace {

// Registration records for all three classes. DllRegisterServer and DllUnregisterServer walk this
// list, while DllGetClassObject serves only CLSID_DeviceFiles.
const std::array<InprocClassInfo, 3> kClasses{{
    {CLSID_DeviceFiles, "Stockroll.DeviceFiles.1", "Stockroll.DeviceFiles", "DeviceFiles Class", "Both"},
    {CLSID_Device, "Stockroll.Device.1", "Stockroll.Device", "Device Class", "Both"},
    {CLSID_QueryItem, "Stockroll.QueryItem.1", "Stockroll.QueryItem", "QueryItem Class", "Both"},
}};

// Devices and tags are made by the collection; only the collection has a class object.
HRESULT CreateDeviceFiles(REFIID riid, void** ppv) {
    return MakeCom<CDeviceFiles>()->QueryInterface(riid, ppv);
}

// One factory for the whole module, built with the same ServerLocks() counter that DllCanUnloadNow
// reads.
StaticClassFactory g_factory(&CreateDeviceFiles, ServerLocks());

}  // namespace
}  // namespace stockroll

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Device and QueryItem are registered, but this module gives them no class object.
    if (rclsid != CLSID_DeviceFiles)
        return CLASS_E_CLASSNOTAVAILABLE;
    return stockroll::g_factory.QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // S_OK only when no objects are alive and no server locks are held; otherwise S_FALSE.
    return stockroll::LiveObjects() == 0 && stockroll::ServerLocks() == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    std::string path = ModulePath(reinterpret_cast<const void*>(&DllGetClassObject));
    for (const auto& info : stockroll::kClasses) {
        HRESULT hr = RegisterInprocServer(info, path);
        // Stops at the first failure, and classes registered before it stay registered.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    HRESULT result = S_OK;
    for (const auto& info : stockroll::kClasses) {
        HRESULT hr = UnregisterInprocServer(info);
        // Goes on past failures so that every class is tried, and returns the last failure seen.
        if (FAILED(hr))
            result = hr;
    }
    return result;
}
}
