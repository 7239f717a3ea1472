/*
 * Builds an in-process component for SampleAdder behind the exported entry points.
 * DllGetClassObject hands out one static factory for the single class id, and that factory makes
 * objects through CreateAdder. Live objects and server locks are counted in g_objects and g_locks,
 * and DllCanUnloadNow reports unloadable only when both are zero. Registration writes and removes
 * kInfo, using the path of this library found from the address of DllGetClassObject.
 */
#include "platform/tests/sample/sample_component.h"

#include <atomic>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The same registration data is used by both DllRegisterServer and DllUnregisterServer.
const InprocClassInfo kInfo{CLSID_SampleAdder, "Orvalis.SampleAdder.1", "Orvalis.SampleAdder",
                            "Orvalis sample adder", "Both"};

class SampleAdder final : public ISampleAdder {
  public:
    SampleAdder() { ++g_objects; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleAdder) {
            *ppv = static_cast<ISampleAdder*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        ULONG n = refs_.Sub();
        if (n == 0)
            delete this;
        return n;
    }
    // A null out pointer gets E_POINTER instead of a write.
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT Greet(BSTR name, BSTR* greeting) override {
        if (!greeting)
            return E_POINTER;
        *greeting = SysAllocStringView("Hello, " + std::string(BstrView(name)));
        return S_OK;
    }

  private:
    ~SampleAdder() { --g_objects; }
    RefCount refs_;
};

// The temporary reference deletes the object if QueryInterface refuses riid. Otherwise the caller
// is left with the only reference.
HRESULT CreateAdder(REFIID riid, void** ppv) {
    auto* obj = new SampleAdder;
    obj->AddRef();
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}

// The factory is handed g_locks, which DllCanUnloadNow reads.
StaticClassFactory g_factory(&CreateAdder, g_locks);

}  // namespace

extern "C" {
// Any other class id gets CLASS_E_CLASSNOTAVAILABLE. The factory's QueryInterface decides which
// interface ids are accepted.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (clsid != CLSID_SampleAdder)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The address of a function inside this library serves to locate the library file that is
    // registered.
    return RegisterInprocServer(kInfo, ModulePath(reinterpret_cast<const void*>(&DllGetClassObject)));
}
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return UnregisterInprocServer(kInfo);
}
}
