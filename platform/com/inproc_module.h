#pragma once
// What every component library's entry points do, written once: DllGetClassObject hands out the
// class object of the class asked for, DllRegisterServer and DllUnregisterServer write and remove
// the registry entries of all its classes. A library lists its classes and keeps only the
// one-line entry points (and DllCanUnloadNow, which knows its own objects):
//
//   const InprocClass kClasses[] = {{DerivedPointInfo(), &g_factory}};
//   HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p) { return InprocGetClassObject(kClasses, c, i,
//   p); } HRESULT DllRegisterServer() { return InprocRegister(kClasses, &DllRegisterServer); } HRESULT
//   DllUnregisterServer() { return InprocUnregister(kClasses); }

#include <span>

#include "platform/com/activation.h"

struct InprocClass {
    InprocClassInfo info;
    IClassFactory* factory = nullptr;  // null: registered, but made only through another class
};

inline HRESULT InprocGetClassObject(std::span<const InprocClass> classes, REFCLSID rclsid, REFIID riid,
                                    void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const InprocClass& c : classes)
        if (c.info.clsid == rclsid && c.factory)
            return c.factory->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// `addressInModule`: any function of the library (its DllRegisterServer), to find its file.
template <class F>
HRESULT InprocRegister(std::span<const InprocClass> classes, F* addressInModule) {
    const std::string path = ModulePath(reinterpret_cast<const void*>(addressInModule));
    for (const InprocClass& c : classes)
        if (const HRESULT hr = RegisterInprocServer(c.info, path); FAILED(hr))
            return hr;
    return S_OK;
}

// Removes every class's entries, also after a failure; the first failure is returned.
inline HRESULT InprocUnregister(std::span<const InprocClass> classes) {
    HRESULT first = S_OK;
    for (const InprocClass& c : classes)
        if (const HRESULT hr = UnregisterInprocServer(c.info); FAILED(hr) && SUCCEEDED(first))
            first = hr;
    return first;
}

// Defines the four exported entry points of a component library over its class list and its
// unload check (a function returning true when no object or lock of the library is left).
#define ORVALIS_INPROC_ENTRY_POINTS(classes, canUnload)                   \
    extern "C" {                                                          \
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) { \
        return InprocGetClassObject(classes, rclsid, riid, ppv);          \
    }                                                                     \
    HRESULT DllCanUnloadNow() {                                           \
        return canUnload() ? S_OK : S_FALSE;                              \
    }                                                                     \
    HRESULT DllRegisterServer() {                                         \
        return InprocRegister(classes, &DllRegisterServer);               \
    }                                                                     \
    HRESULT DllUnregisterServer() {                                       \
        return InprocUnregister(classes);                                 \
    }                                                                     \
    }
