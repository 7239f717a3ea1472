// The library's entry points: class object, unload check and self-registration.

#include <atomic>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

namespace {

using orvalis::equations::CDerivedPoint;

std::atomic<long> g_serverLocks{0};

StaticClassFactory g_factory(&CDerivedPoint::Create, g_serverLocks);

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
