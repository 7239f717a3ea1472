/*
 * Writes and removes the registry entries that let COM start this program as a local server.
 * Registration writes the AppID first, then the two class records built by the helpers below, then
 * the vendor value and the type library's name.
 */
#include "server/registration.h"

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "server/server_classes.h"

namespace orvalis::server {

namespace {

constexpr const char* kProgramName = "lumabridge";
constexpr const char* kVendor = "Quillon";

LocalServerClassInfo OpcServerClass() {
    LocalServerClassInfo info;
    info.clsid = CLSID_SNMPOPCServer;
    info.progId = kOpcServerProgId;
    info.versionIndependentProgId = kOpcServerVersionIndependentProgId;
    info.description = kOpcServerDescription;
    info.appId = APPID_Lumabridge;
    return info;
}

// Both classes share the AppID. Only the control class carries a type library and is marked
// programmable.
LocalServerClassInfo ControlClass() {
    LocalServerClassInfo info;
    info.clsid = CLSID_KestrelServerInterface;
    info.progId = kControlProgId;
    info.versionIndependentProgId = kControlVersionIndependentProgId;
    info.description = kControlDescription;
    info.appId = APPID_Lumabridge;
    info.typeLib = LIBID_KestrelServerInterfaceLib;
    info.programmable = true;
    return info;
}

std::string TypeLibKey() {
    return "TypeLib\\" + GuidToString(LIBID_KestrelServerInterfaceLib);
}

}  // namespace

HRESULT RegisterServerClasses(const std::string& programPath) {
    using orvalis::registry::Key;
    // Each step runs only if the one before it succeeded, so the first failure becomes the result
    // and the classes after it are not written.
    HRESULT hr = RegisterAppId(APPID_Lumabridge, kOpcServerDescription, kProgramName);
    if (SUCCEEDED(hr))
        hr = RegisterLocalServer(OpcServerClass(), programPath);
    if (SUCCEEDED(hr))
        hr = RegisterLocalServer(ControlClass(), programPath);
    if (FAILED(hr))
        return hr;
    // OPC clients find the server's maker under its ProgID; the control interface's type library
    // is named, for the tools that list them.
    auto vendor = Key::Create(HKEY_CLASSES_ROOT, std::string(kOpcServerVersionIndependentProgId) + "\\OPC");
    auto library = Key::Create(HKEY_CLASSES_ROOT, TypeLibKey() + "\\1.0");
    // The conditions short-circuit. When the vendor key cannot be created or written, the library
    // key has already been created but is left without its name, and the call reports
    // SELFREG_E_CLASS.
    const bool ok = vendor && vendor->SetString("Vendor", kVendor) == ERROR_SUCCESS && library &&
                    library->SetString("", "Kestrel ServerInterface Type Library") == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_CLASS;
}

// The removals' results are ignored and S_OK is always returned, so unregistering never reports an
// error.
HRESULT UnregisterServerClasses() {
    UnregisterLocalServer(OpcServerClass());
    UnregisterLocalServer(ControlClass());
    UnregisterAppId(APPID_Lumabridge, kProgramName);
    RegDeleteTree(HKEY_CLASSES_ROOT, TypeLibKey().c_str());
    return S_OK;
}

}  // namespace orvalis::server
