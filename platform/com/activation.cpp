/*
 * Registers component classes by writing their CLSID, ProgID and AppID keys under
 * HKEY_CLASSES_ROOT, and activates classes by reading those keys back. CoCreateInstance asks
 * CoGetClassObject for an IClassFactory and then calls its CreateInstance. For an in-process
 * class, CoGetClassObject reads the InprocServer32 path, loads the library through LoadLibraryFor
 * and calls the library's DllGetClassObject; otherwise it passes local-server requests to the
 * local transport. Loaded libraries live in one process-wide map keyed by path and guarded by one
 * mutex, and they leave it only in CoFreeUnusedLibraries. RegisterLibrary opens a library outside
 * that map, only to run its self-registration entry point.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/com/local_transport.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

using orvalis::registry::Key;

namespace {

constexpr const char* kCaption = "Component activation";

// The key path of a class: "CLSID\" followed by GuidToString's text of the id.
std::string ClsidKey(REFCLSID clsid) {
    return "CLSID\\" + GuidToString(clsid);
}

// Creates the key if it does not exist yet. An empty name writes the key's default value. The
// result is false when the key cannot be created or the write does not return ERROR_SUCCESS.
bool SetDefault(const std::string& path, std::string_view value, std::string_view name = {}) {
    auto key = Key::Create(HKEY_CLASSES_ROOT, path);
    return key && key->SetString(name, value) == ERROR_SUCCESS;
}

// One loaded component library. Handles stay open until CoFreeUnusedLibraries finds the
// library idle, so interface pointers handed out earlier keep their code mapped.
struct LoadedLibrary {
    void* handle = nullptr;
    // Never null in a stored entry, because a library without it is closed before it is cached.
    PFN_DllGetClassObject getClassObject = nullptr;
    // May be null, since exporting DllCanUnloadNow is optional; such a library is never unloaded
    // by CoFreeUnusedLibraries.
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
};

// The mutex and the map are function-local statics, so each is built on first use whatever order
// static objects are initialised in.
std::mutex& LibrariesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, LoadedLibrary>& Libraries() {
    static std::map<std::string, LoadedLibrary> libs;
    return libs;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HRESULT LoadLibraryFor(const std::string& path, LoadedLibrary* out) {
    // The lock is held for the whole lookup and load, so two threads asking for one path at the
    // same time load it only once.
    std::lock_guard lock(LibrariesMutex());
    auto& libs = Libraries();
    if (auto it = libs.find(path); it != libs.end()) {
        *out = it->second;
        return S_OK;
    }
    // Checking with stat first keeps the message for a missing file apart from a dlopen failure,
    // although both return CO_E_DLLNOTFOUND.
    if (!FileExists(path)) {
        orvalis::sink::Report("Component library not found: " + path, kCaption);
        return CO_E_DLLNOTFOUND;
    }
    // RTLD_NOW resolves every symbol at load time, so unresolved symbols fail here rather than in
    // a later call. RTLD_LOCAL keeps each library's exports out of the global scope, so every
    // entry point is looked up through its own handle.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        orvalis::sink::Report("Cannot load component library " + path + ": " + (why ? why : "unknown error"),
                              kCaption);
        return CO_E_DLLNOTFOUND;
    }
    LoadedLibrary lib;
    lib.handle = handle;
    lib.getClassObject = reinterpret_cast<PFN_DllGetClassObject>(::dlsym(handle, "DllGetClassObject"));
    lib.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(::dlsym(handle, "DllCanUnloadNow"));
    // The library is closed and not cached, so a later request for the same path loads it again
    // and reports the fault again.
    if (!lib.getClassObject) {
        orvalis::sink::Report("Component library " + path + " does not export DllGetClassObject", kCaption);
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    libs.emplace(path, lib);
    *out = lib;
    return S_OK;
}

// The ProgID keys that in-process and local classes share.
bool SetProgIds(const std::string& clsidText, const std::string& base, const std::string& progId,
                const std::string& versionIndependentProgId, const std::string& description) {
    // The && chain stops at the first failed write, so the keys after it are not written and false
    // is returned.
    bool ok = true;
    if (!progId.empty()) {
        ok = ok && SetDefault(base + "\\ProgID", progId) && SetDefault(progId, description) &&
             SetDefault(progId + "\\CLSID", clsidText);
    }
    if (!versionIndependentProgId.empty()) {
        ok = ok && SetDefault(base + "\\VersionIndependentProgID", versionIndependentProgId) &&
             SetDefault(versionIndependentProgId, description) &&
             SetDefault(versionIndependentProgId + "\\CLSID", clsidText);
        // CurVer links the version-independent ProgID to the versioned one, so it is written only
        // when both names are given.
        if (!progId.empty()) {
            ok = ok && SetDefault(versionIndependentProgId + "\\CurVer", progId);
        }
    }
    return ok;
}

// The results of RegDeleteTree are ignored, so a class that is partly registered or not registered
// at all still counts as removed.
void DeleteClass(REFCLSID clsid, const std::string& progId, const std::string& versionIndependentProgId) {
    // Missing keys are not an error: unregistering twice must succeed.
    RegDeleteTree(HKEY_CLASSES_ROOT, ClsidKey(clsid).c_str());
    if (!progId.empty())
        RegDeleteTree(HKEY_CLASSES_ROOT, progId.c_str());
    if (!versionIndependentProgId.empty())
        RegDeleteTree(HKEY_CLASSES_ROOT, versionIndependentProgId.c_str());
}

}  // namespace

HRESULT RegisterInprocServer(const InprocClassInfo& info, std::string_view libraryPath) {
    const std::string base = ClsidKey(info.clsid);
    bool ok = SetDefault(base, info.description) && SetDefault(base + "\\InprocServer32", libraryPath) &&
              SetDefault(base + "\\InprocServer32", info.threadingModel, "ThreadingModel");
    if (info.typeLib != GUID_NULL)
        ok = ok && SetDefault(base + "\\TypeLib", GuidToString(info.typeLib));
    ok = ok && SetProgIds(GuidToString(info.clsid), base, info.progId, info.versionIndependentProgId,
                          info.description);
    // Any failed write gives SELFREG_E_CLASS; keys that were already written are left in place.
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocServer(const InprocClassInfo& info) {
    DeleteClass(info.clsid, info.progId, info.versionIndependentProgId);
    return S_OK;
}

HRESULT RegisterLocalServer(const LocalServerClassInfo& info, std::string_view programPath) {
    const std::string base = ClsidKey(info.clsid);
    // LocalServer32 is a command line: a path with blanks goes in quotes.
    std::string command(programPath);
    if (command.find_first_of(" \t") != std::string::npos)
        command = "\"" + command + "\"";
    bool ok = SetDefault(base, info.description) && SetDefault(base + "\\LocalServer32", command);
    if (info.appId != GUID_NULL)
        ok = ok && SetDefault(base, GuidToString(info.appId), "AppID");
    if (info.programmable)
        ok = ok && Key::Create(HKEY_CLASSES_ROOT, base + "\\Programmable").has_value();
    if (info.typeLib != GUID_NULL)
        ok = ok && SetDefault(base + "\\TypeLib", GuidToString(info.typeLib));
    ok = ok && SetProgIds(GuidToString(info.clsid), base, info.progId, info.versionIndependentProgId,
                          info.description);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterLocalServer(const LocalServerClassInfo& info) {
    DeleteClass(info.clsid, info.progId, info.versionIndependentProgId);
    return S_OK;
}

HRESULT RegisterAppId(REFGUID appId, std::string_view description, std::string_view programName) {
    const std::string text = GuidToString(appId);
    // Two entries point at each other: the AppID key is named by the GUID, and the program-name
    // key holds the GUID in its AppID value.
    const bool ok = SetDefault("AppID\\" + text, description) &&
                    SetDefault("AppID\\" + std::string(programName), text, "AppID");
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterAppId(REFGUID appId, std::string_view programName) {
    RegDeleteTree(HKEY_CLASSES_ROOT, ("AppID\\" + GuidToString(appId)).c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, ("AppID\\" + std::string(programName)).c_str());
    return S_OK;
}

// dladdr finds the loaded object that contains the address, and realpath turns its name into an
// absolute path with symbolic links resolved. If realpath fails, the name from dladdr is returned
// unchanged; if no object contains the address, the result is empty.
std::string ModulePath(const void* addressInModule) {
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    // A missing key, a missing default value and text GuidFromString cannot parse all give
    // CO_E_CLASSSTRING.
    auto key = Key::Open(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID");
    if (!key)
        return CO_E_CLASSSTRING;
    auto text = key->GetString("");
    if (!text)
        return CO_E_CLASSSTRING;
    auto guid = GuidFromString(*text);
    if (!guid)
        return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
    if (!progId)
        return E_INVALIDARG;
    auto key = Key::Open(HKEY_CLASSES_ROOT, ClsidKey(clsid) + "\\ProgID");
    auto text = key ? key->GetString("") : std::nullopt;
    if (!text)
        return REGDB_E_CLASSNOTREG;
    *progId = *text;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsctx & CLSCTX_INPROC_SERVER) {
        auto key = Key::Open(HKEY_CLASSES_ROOT, ClsidKey(clsid) + "\\InprocServer32");
        auto path = key ? key->GetString("") : std::nullopt;
        // An InprocServer32 key with an empty path counts as no in-process registration, so the
        // request falls through to the local server when CLSCTX_LOCAL_SERVER is set.
        if (path && !path->empty()) {
            LoadedLibrary lib;
            // A load failure is returned at once; the local server is not tried even when
            // CLSCTX_LOCAL_SERVER is also set.
            if (HRESULT hr = LoadLibraryFor(*path, &lib); FAILED(hr))
                return hr;
            // LoadLibraryFor has already released the lock, so the factory is created without
            // holding it.
            return lib.getClassObject(clsid, riid, ppv);
        }
    }
    if (clsctx & CLSCTX_LOCAL_SERVER)
        return orvalis::com::detail::GetLocalClassObject(clsid, riid, ppv);
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    // An IClassFactory is always requested, whatever riid is; riid is passed only to
    // CreateInstance.
    if (HRESULT hr = CoGetClassObject(clsid, clsctx, IID_IClassFactory, factory.OutVoid()); FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(outer, riid, ppv);
}

void CoFreeUnusedLibraries() {
    // Each library's DllCanUnloadNow runs under the lock, so loads wait until the sweep ends.
    // erase returns the next entry, which keeps the loop valid while it removes entries.
    std::lock_guard lock(LibrariesMutex());
    auto& libs = Libraries();
    for (auto it = libs.begin(); it != libs.end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            ::dlclose(it->second.handle);
            it = libs.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT RegisterLibrary(const std::string& libraryPath, bool unregister) {
    // This handle is separate from the cache. If the library is already loaded through
    // LoadLibraryFor, the dlclose below drops only this reference.
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        orvalis::sink::Report(
            "Cannot load component library " + libraryPath + ": " + (why ? why : "unknown error"), kCaption);
        return CO_E_DLLNOTFOUND;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<PFN_DllRegisterServer>(::dlsym(handle, entry));
    // A library without the requested entry point gives CO_E_ERRORINDLL.
    HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
    ::dlclose(handle);
    return hr;
}
