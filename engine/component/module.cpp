// The library's entry points: class objects, unload check and self-registration of both classes.

#include <atomic>

#include "engine/component/grainmill.h"
#include "engine/component/ping_rage_object.h"
#include "engine/component/update_items_object.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

namespace {

using orvalis::engine::CPingRageObject;
using orvalis::engine::CUpdateItems;

std::atomic<long> g_serverLocks{0};

StaticClassFactory g_updateItemsFactory(&CUpdateItems::Create, g_serverLocks);
StaticClassFactory g_pingRageFactory(&CPingRageObject::Create, g_serverLocks);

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
