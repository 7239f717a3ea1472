#include "platform/com/activation.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

using orvalis::registry::Key;

namespace {

constexpr const char* kCaption = "Component activation";

std::string ClsidKey(REFCLSID clsid) {
    return "CLSID\\" + GuidToString(clsid);
}

bool SetDefault(const std::string& path, std::string_view value, std::string_view name = {}) {
    auto key = Key::Create(HKEY_CLASSES_ROOT, path);
    return key && key->SetString(name, value) == ERROR_SUCCESS;
}

// One loaded component library. Handles stay open until CoFreeUnusedLibraries finds the
// library idle, so interface pointers handed out earlier keep their code mapped.
struct LoadedLibrary {
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
};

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
    std::lock_guard lock(LibrariesMutex());
    auto& libs = Libraries();
    if (auto it = libs.find(path); it != libs.end()) {
        *out = it->second;
        return S_OK;
    }
    if (!FileExists(path)) {
        orvalis::sink::Report("Component library not found: " + path, kCaption);
        return CO_E_DLLNOTFOUND;
    }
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
    if (!lib.getClassObject) {
        orvalis::sink::Report("Component library " + path + " does not export DllGetClassObject", kCaption);
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    libs.emplace(path, lib);
    *out = lib;
    return S_OK;
}

}  // namespace

HRESULT RegisterInprocServer(const InprocClassInfo& info, std::string_view libraryPath) {
    const std::string clsidText = GuidToString(info.clsid);
    const std::string base = ClsidKey(info.clsid);
    bool ok = SetDefault(base, info.description) && SetDefault(base + "\\InprocServer32", libraryPath) &&
              SetDefault(base + "\\InprocServer32", info.threadingModel, "ThreadingModel");
    if (!info.progId.empty()) {
        ok = ok && SetDefault(base + "\\ProgID", info.progId) && SetDefault(info.progId, info.description) &&
             SetDefault(info.progId + "\\CLSID", clsidText);
    }
    if (!info.versionIndependentProgId.empty()) {
        ok = ok && SetDefault(base + "\\VersionIndependentProgID", info.versionIndependentProgId) &&
             SetDefault(info.versionIndependentProgId, info.description) &&
             SetDefault(info.versionIndependentProgId + "\\CLSID", clsidText);
        if (!info.progId.empty()) {
            ok = ok && SetDefault(info.versionIndependentProgId + "\\CurVer", info.progId);
        }
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocServer(const InprocClassInfo& info) {
    // Missing keys are not an error: unregistering twice must succeed.
    RegDeleteTree(HKEY_CLASSES_ROOT, ClsidKey(info.clsid).c_str());
    if (!info.progId.empty())
        RegDeleteTree(HKEY_CLASSES_ROOT, info.progId.c_str());
    if (!info.versionIndependentProgId.empty()) {
        RegDeleteTree(HKEY_CLASSES_ROOT, info.versionIndependentProgId.c_str());
    }
    return S_OK;
}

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
    if (!(clsctx & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    auto key = Key::Open(HKEY_CLASSES_ROOT, ClsidKey(clsid) + "\\InprocServer32");
    auto path = key ? key->GetString("") : std::nullopt;
    if (!path || path->empty())
        return REGDB_E_CLASSNOTREG;
    LoadedLibrary lib;
    if (HRESULT hr = LoadLibraryFor(*path, &lib); FAILED(hr))
        return hr;
    return lib.getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = CoGetClassObject(clsid, clsctx, IID_IClassFactory, factory.OutVoid()); FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(outer, riid, ppv);
}

void CoFreeUnusedLibraries() {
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
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        orvalis::sink::Report(
            "Cannot load component library " + libraryPath + ": " + (why ? why : "unknown error"), kCaption);
        return CO_E_DLLNOTFOUND;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<PFN_DllRegisterServer>(::dlsym(handle, entry));
    HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
    ::dlclose(handle);
    return hr;
}
