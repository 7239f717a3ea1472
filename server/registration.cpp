#include "server/registration.h"

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "server/server_classes.h"

namespace orvalis::server {

namespace {

using orvalis::registry::Key;

bool Set(const std::string& path, std::string_view value, std::string_view name = {}) {
    auto key = Key::Create(HKEY_CLASSES_ROOT, path);
    return key && key->SetString(name, value) == ERROR_SUCCESS;
}

struct ClassEntries {
    CLSID clsid;
    const char* progId;
    const char* versionIndependentProgId;
    const char* description;
};

bool RegisterClass(const ClassEntries& c, const std::string& programPath, bool programmable) {
    const std::string clsid = GuidToString(c.clsid);
    const std::string base = "CLSID\\" + clsid;
    bool ok = Set(base, c.description) && Set(base + "\\ProgID", c.progId) &&
              Set(base + "\\VersionIndependentProgID", c.versionIndependentProgId) &&
              Set(base + "\\LocalServer32", programPath) &&
              Set(base, GuidToString(APPID_Lumabridge), "AppID") && Set(c.progId, c.description) &&
              Set(std::string(c.progId) + "\\CLSID", clsid) &&
              Set(c.versionIndependentProgId, c.description) &&
              Set(std::string(c.versionIndependentProgId) + "\\CLSID", clsid) &&
              Set(std::string(c.versionIndependentProgId) + "\\CurVer", c.progId);
    if (programmable) {
        ok = ok && Set(base + "\\Programmable", "") &&
             Set(base + "\\TypeLib", GuidToString(LIBID_KestrelServerInterfaceLib));
    }
    return ok;
}

void RemoveClass(const ClassEntries& c) {
    RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(c.clsid)).c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, c.progId);
    RegDeleteTree(HKEY_CLASSES_ROOT, c.versionIndependentProgId);
}

const ClassEntries kOpcServer{CLSID_SNMPOPCServer, kOpcServerProgId, kOpcServerVersionIndependentProgId,
                              kOpcServerDescription};
const ClassEntries kControl{CLSID_KestrelServerInterface, kControlProgId, kControlVersionIndependentProgId,
                            kControlDescription};
constexpr const char* kProgramKey = "AppID\\lumabridge";
constexpr const char* kVendor = "Quillon";

}  // namespace

HRESULT RegisterServerClasses(const std::string& programPath) {
    const std::string appId = GuidToString(APPID_Lumabridge);
    bool ok = RegisterClass(kOpcServer, programPath, false) &&
              Set(std::string(kOpcServerVersionIndependentProgId) + "\\OPC", kVendor, "Vendor") &&
              Set("AppID\\" + appId, kOpcServerDescription) && Set(kProgramKey, appId, "AppID") &&
              RegisterClass(kControl, programPath, true) &&
              Set("TypeLib\\" + GuidToString(LIBID_KestrelServerInterfaceLib) + "\\1.0",
                  "Kestrel ServerInterface Type Library");
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServerClasses() {
    RemoveClass(kOpcServer);
    RemoveClass(kControl);
    RegDeleteTree(HKEY_CLASSES_ROOT, ("AppID\\" + GuidToString(APPID_Lumabridge)).c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, kProgramKey);
    RegDeleteTree(HKEY_CLASSES_ROOT, ("TypeLib\\" + GuidToString(LIBID_KestrelServerInterfaceLib)).c_str());
    return S_OK;
}

}  // namespace orvalis::server
