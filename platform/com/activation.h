#pragma once
// Component activation. In-process: shared libraries that export the four Dll* entry points,
// registered under HKEY_CLASSES_ROOT of the registry stand-in and loaded with dlopen(). Local server:
// a program that serves the class over a socket (local_server.h); CoCreateInstance with
// CLSCTX_LOCAL_SERVER connects to it, or starts the program registered as its LocalServer32.
//
// Registry layout written by RegisterInprocServer (as Windows keeps it):
//   CLSID\{clsid}                        (default) = description
//   CLSID\{clsid}\InprocServer32         (default) = library path, ThreadingModel = model
//   CLSID\{clsid}\TypeLib                (default) = {libid}, when given
//   CLSID\{clsid}\ProgID                 (default) = progId
//   CLSID\{clsid}\VersionIndependentProgID (default) = versionIndependentProgId
//   <progId>\CLSID, <versionIndependentProgId>\CLSID and \CurVer
// RegisterLocalServer writes the same keys with LocalServer32 (default = the program's command line)
// in place of InprocServer32, and under CLSID\{clsid} also: the value AppID = {appid}, the key
// Programmable, and TypeLib (default) = {libid}, each when given. RegisterAppId writes
//   AppID\{appid}                        (default) = description
//   AppID\<program file name>            AppID = {appid}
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
    GUID typeLib = GUID_NULL;  // GUID_NULL: no TypeLib key
};

// Used by a library's DllRegisterServer; libraryPath is the library's own file (see ModulePath).
HRESULT RegisterInprocServer(const InprocClassInfo& info, std::string_view libraryPath);
HRESULT UnregisterInprocServer(const InprocClassInfo& info);
// The file the code at `addressInModule` was loaded from (dladdr), for self-registration.
std::string ModulePath(const void* addressInModule);

struct LocalServerClassInfo {
    CLSID clsid;
    std::string progId;                    // "Brindle SNMP/OPC Server.1"
    std::string versionIndependentProgId;  // "Brindle SNMP/OPC Server"
    std::string description;
    GUID appId = GUID_NULL;    // GUID_NULL: no AppID value
    GUID typeLib = GUID_NULL;  // GUID_NULL: no TypeLib key
    bool programmable = false;
};

// Used by a program's "/RegServer"; programPath is the program's own file. Clients start it with
// "-Embedding" added to its command line.
HRESULT RegisterLocalServer(const LocalServerClassInfo& info, std::string_view programPath);
HRESULT UnregisterLocalServer(const LocalServerClassInfo& info);
// programName: the program's file name ("lumabridge").
HRESULT RegisterAppId(REFGUID appId, std::string_view description, std::string_view programName);
HRESULT UnregisterAppId(REFGUID appId, std::string_view programName);

// S_OK, or CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);
// REGDB_E_CLASSNOTREG for an unknown class; CO_E_DLLNOTFOUND when the registered library is
// missing; CO_E_ERRORINDLL when it loads but lacks DllGetClassObject. The reason is also
// reported through the message sink. Libraries stay loaded until CoFreeUnusedLibraries.
// With CLSCTX_LOCAL_SERVER (and no in-process registration, when both are asked for), the class
// object connects when it creates an instance: to a server of the class in the user's runtime folder,
// else in /run/orvalis, else it starts LocalServer32 and waits for its socket (at most the time set by
// SetLocalServerStartTimeout). The IID must be an interface made known with
// RegisterDispatchInterface (else E_NOINTERFACE). Failures: E_ACCESSDENIED (the server refuses this
// user), CO_E_SERVER_EXEC_FAILURE (the program did not start, ended, or did not serve in time; the
// reason goes to the message sink), REGDB_E_CLASSNOTREG (no server runs and none is registered).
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
template <class T>
HRESULT CoCreateInstance(REFCLSID clsid, DWORD clsctx, REFIID riid, ComPtr<T>* out) {
    return CoCreateInstance(clsid, nullptr, clsctx, riid, out->OutVoid());
}
