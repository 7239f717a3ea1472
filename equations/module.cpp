// The library's entry points: class object, unload check and self-registration.

#include <atomic>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"
#include "platform/com/activation.h"

namespace {

using orvalis::equations::CDerivedPoint;

std::atomic<long> g_serverLocks{0};

class DerivedPointFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object; its references only keep the library loaded.
    ULONG AddRef() override { return static_cast<ULONG>(++g_serverLocks); }
    ULONG Release() override { return static_cast<ULONG>(--g_serverLocks); }

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return CDerivedPoint::Create(riid, ppv);
    }
    HRESULT LockServer(bool fLock) override {
        if (fLock) {
            ++g_serverLocks;
        } else {
            --g_serverLocks;
        }
        return S_OK;
    }
};

DerivedPointFactory g_factory;

InprocClassInfo ClassInfo() {
    InprocClassInfo info;
    info.clsid = CLSID_DerivedPoint;
    info.progId = kDerivedPointProgId;
    info.versionIndependentProgId = kDerivedPointVersionIndependentProgId;
    info.description = "DerivedPoint Class";
    info.threadingModel = "Both";
    return info;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_DerivedPoint)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

HRESULT DllCanUnloadNow() {
    return CDerivedPoint::LiveObjects() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    return RegisterInprocServer(ClassInfo(), ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

HRESULT DllUnregisterServer() {
    return UnregisterInprocServer(ClassInfo());
}

}  // extern "C"
