// The library's entry points: class object, unload check and self-registration.

#include <atomic>

#include "launcher/snmp_launch.h"
#include "launcher/startwell.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

namespace {

using orvalis::launcher::CSNMPLaunch;

std::atomic<long> g_serverLocks{0};

StaticClassFactory g_factory(&CSNMPLaunch::Create, g_serverLocks);

InprocClassInfo ClassInfo() {
    InprocClassInfo info;
    info.clsid = CLSID_SNMPLaunch;
    info.progId = kSNMPLaunchProgId;
    info.versionIndependentProgId = kSNMPLaunchVersionIndependentProgId;
    info.description = "SNMPLaunch Class";
    info.threadingModel = "Both";
    info.typeLib = LIBID_STARTWELLLib;
    return info;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_SNMPLaunch)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

HRESULT DllCanUnloadNow() {
    return CSNMPLaunch::LiveObjects() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    return RegisterInprocServer(ClassInfo(), ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

HRESULT DllUnregisterServer() {
    return UnregisterInprocServer(ClassInfo());
}

}  // extern "C"
