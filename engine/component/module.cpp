// The library's entry points: class objects, unload check and self-registration of both classes.

#include <atomic>

#include "engine/component/grainmill.h"
#include "engine/component/ping_rage_object.h"
#include "engine/component/update_items_object.h"
#include "platform/com/activation.h"

namespace {

using orvalis::engine::CPingRageObject;
using orvalis::engine::CUpdateItems;

std::atomic<long> g_serverLocks{0};

using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

class Factory final : public IClassFactory {
  public:
    explicit constexpr Factory(CreateFunction create) : m_create(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factories are static objects; their references only keep the library loaded.
    ULONG AddRef() override { return static_cast<ULONG>(++g_serverLocks); }
    ULONG Release() override { return static_cast<ULONG>(--g_serverLocks); }

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return m_create(riid, ppv);
    }
    HRESULT LockServer(bool fLock) override {
        if (fLock) {
            ++g_serverLocks;
        } else {
            --g_serverLocks;
        }
        return S_OK;
    }

  private:
    CreateFunction m_create;
};

Factory g_updateItemsFactory(&CUpdateItems::Create);
Factory g_pingRageFactory(&CPingRageObject::Create);

InprocClassInfo UpdateItemsInfo() {
    InprocClassInfo info;
    info.clsid = CLSID_UpdateItems;
    info.progId = kUpdateItemsProgId;
    info.versionIndependentProgId = kUpdateItemsVersionIndependentProgId;
    info.description = "UpdateItems Class";
    info.threadingModel = "Both";
    return info;
}

InprocClassInfo PingRageInfo() {
    InprocClassInfo info;
    info.clsid = CLSID_PingRage;
    info.progId = kPingRageProgId;
    info.versionIndependentProgId = kPingRageVersionIndependentProgId;
    info.description = "PingRage Class";
    info.threadingModel = "Both";
    return info;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (rclsid == CLSID_UpdateItems) {
        return g_updateItemsFactory.QueryInterface(riid, ppv);
    }
    if (rclsid == CLSID_PingRage) {
        return g_pingRageFactory.QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() {
    return CUpdateItems::LiveObjects() == 0 && CPingRageObject::LiveObjects() == 0 &&
                   g_serverLocks.load() == 0
               ? S_OK
               : S_FALSE;
}

HRESULT DllRegisterServer() {
    const std::string path = ModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
    const HRESULT hr = RegisterInprocServer(UpdateItemsInfo(), path);
    return FAILED(hr) ? hr : RegisterInprocServer(PingRageInfo(), path);
}

HRESULT DllUnregisterServer() {
    const HRESULT hr = UnregisterInprocServer(UpdateItemsInfo());
    const HRESULT second = UnregisterInprocServer(PingRageInfo());
    return FAILED(hr) ? hr : second;
}

}  // extern "C"
