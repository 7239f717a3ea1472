// The entry points of libstockroll.so: class objects, unloading and self-registration.

#include <array>

#include "platform/com/activation.h"
#include "store/device_files.h"

namespace stockroll {
namespace {

const std::array<InprocClassInfo, 3> kClasses{{
    {CLSID_DeviceFiles, "Stockroll.DeviceFiles.1", "Stockroll.DeviceFiles", "DeviceFiles Class", "Both"},
    {CLSID_Device, "Stockroll.Device.1", "Stockroll.Device", "Device Class", "Both"},
    {CLSID_QueryItem, "Stockroll.QueryItem.1", "Stockroll.QueryItem", "QueryItem Class", "Both"},
}};

// Devices and tags are made by the collection; only the collection has a class object.
class DeviceFilesFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: its references do not matter.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto files = MakeCom<CDeviceFiles>();
        return files->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(bool lock) override {
        lock ? ++ServerLocks() : --ServerLocks();
        return S_OK;
    }
};

DeviceFilesFactory g_factory;

}  // namespace
}  // namespace stockroll

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_DeviceFiles)
        return CLASS_E_CLASSNOTAVAILABLE;
    return stockroll::g_factory.QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return stockroll::LiveObjects() == 0 && stockroll::ServerLocks() == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    std::string path = ModulePath(reinterpret_cast<const void*>(&DllGetClassObject));
    for (const auto& info : stockroll::kClasses) {
        HRESULT hr = RegisterInprocServer(info, path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    HRESULT result = S_OK;
    for (const auto& info : stockroll::kClasses) {
        HRESULT hr = UnregisterInprocServer(info);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}
}
