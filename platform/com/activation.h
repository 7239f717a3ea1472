#pragma once
// In-process component activation: shared libraries that export the four Dll* entry points,
// registered under HKEY_CLASSES_ROOT of the registry stand-in and loaded with dlopen().
//
// Registry layout written by RegisterInprocServer (as Windows keeps it):
//   CLSID\{clsid}                        (default) = description
//   CLSID\{clsid}\InprocServer32         (default) = library path, ThreadingModel = model
//   CLSID\{clsid}\ProgID                 (default) = progId
//   CLSID\{clsid}\VersionIndependentProgID (default) = versionIndependentProgId
//   <progId>\CLSID, <versionIndependentProgId>\CLSID and \CurVer
// The default value of a key is the value with the empty name.

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

// What a component library exports, with C linkage.
extern "C" {
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
}

struct InprocClassInfo {
    CLSID clsid;
    std::string progId;                    // "Stockroll.DeviceFiles.1"
    std::string versionIndependentProgId;  // "Stockroll.DeviceFiles"
    std::string description;
    std::string threadingModel = "Both";
};

// Used by a library's DllRegisterServer; libraryPath is the library's own file (see ModulePath).
HRESULT RegisterInprocServer(const InprocClassInfo& info, std::string_view libraryPath);
HRESULT UnregisterInprocServer(const InprocClassInfo& info);
// The file the code at `addressInModule` was loaded from (dladdr), for self-registration.
std::string ModulePath(const void* addressInModule);

// S_OK, or CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);
// REGDB_E_CLASSNOTREG for an unknown class; CO_E_DLLNOTFOUND when the registered library is
// missing; CO_E_ERRORINDLL when it loads but lacks DllGetClassObject. The reason is also
// reported through the message sink. Libraries stay loaded until CoFreeUnusedLibraries.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);
// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// Runs a library's DllRegisterServer or DllUnregisterServer (the "/RegServer" path for tools).
HRESULT RegisterLibrary(const std::string& libraryPath, bool unregister = false);

template <class T>
HRESULT CoCreateInstance(REFCLSID clsid, REFIID riid, ComPtr<T>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, out->OutVoid());
}
