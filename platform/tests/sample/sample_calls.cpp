/*
 * Implements the sample interface on both sides of a process boundary. SampleCalls does the real
 * work, and SampleCallsProxy forwards each method by number and its arguments to the server
 * through LocalProxy::Call. SampleCallsDescription pairs the two, giving every method its number,
 * name and the type and direction of each argument, so the numbers in the proxy must match the
 * ones in the description. Factory creates SampleCalls objects that carry its tag. Process-wide
 * counters of live objects and of calls inside Hold feed SampleCallsObjects and Facts, and a
 * mutex-guarded generation counter lets concurrent Meet calls meet.
 */
#include "platform/tests/sample/sample_calls.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace orvalis::com;

namespace {

// Raised in the SampleCalls constructor and lowered in its destructor; SampleCallsObjects and
// Facts read it.
std::atomic<long> g_objects{0};
// Calls that are asleep inside Hold right now.
std::atomic<long> g_holding{0};

// Meet's rendezvous: each full set of parties opens a new generation.
std::mutex g_meetMutex;
// Notified by the caller that completes a group in Meet.
std::condition_variable g_met;
// Callers of the current generation that are still waiting; reset to 0 when a group completes.
long g_waiting = 0;
// Raised once per completed group; each waiter compares it with the value it saw on entry.
long g_generation = 0;

// Copies the BSTR's text into an owned std::string so it can be joined and reversed.
std::string Text(BSTR s) {
    return std::string(BstrView(s));
}

// Each override passes its fixed method number and every argument, in parameter order, to Call.
// Numbers 1 to 9 must stay equal to those given in SampleCallsDescription.
class SampleCallsProxy final : public LocalProxy<ISampleCalls> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT Texts(BSTR in, BSTR* inOut, BSTR* out) override { return Call(1, in, inOut, out); }
    HRESULT Variants(VARIANT in, VARIANT* inOut, VARIANT* out) override { return Call(2, in, inOut, out); }
    HRESULT Numbers(LONG in, LONG* inOut, LONG* out, VARIANT_BOOL b, VARIANT_BOOL* notB,
                    ULONG* twice) override {
        return Call(3, in, inOut, out, b, notB, twice);
    }
    HRESULT Result(LONG hr, BSTR* ran) override { return Call(4, hr, ran); }
    HRESULT ReadNext(LONG devType, BSTR ip, BSTR community, BSTR base, BSTR* objId, LONG* dataType,
                     LONG index, VARIANT* value, LONG* error, VARIANT_BOOL* bError, LONG version,
                     BSTR device) override {
        return Call(5, devType, ip, community, base, objId, dataType, index, value, error, bError, version,
                    device);
    }
    HRESULT Next(LONG* value) override { return Call(6, value); }
    HRESULT Hold(LONG ms) override { return Call(7, ms); }
    HRESULT Meet(LONG parties, LONG timeoutMs) override { return Call(8, parties, timeoutMs); }
    HRESULT Facts(BSTR* tag, LONG* pid, LONG* objects, LONG* holding) override {
        return Call(9, tag, pid, objects, holding);
    }
};

class SampleCalls final : public ISampleCalls {
  public:
    // The tag comes from the factory and is reported back by Facts.
    explicit SampleCalls(std::string tag) : tag_(std::move(tag)) { ++g_objects; }

    // Only IUnknown and ISampleCalls are answered, with the same pointer. A reference is added on
    // success, and *ppv is cleared on failure.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_ISampleCalls) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ISampleCalls*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    // The count is taken before any delete, so no member is read after the object is gone.
    ULONG Release() override {
        const ULONG left = refs_.Sub();
        if (left == 0)
            delete this;
        return left;
    }

    // The callee frees the old in-out string before replacing it. Example: in "a", inOut "b" gives
    // inOut "a+b" and out "<a>".
    HRESULT Texts(BSTR in, BSTR* inOut, BSTR* out) override {
        const std::string joined = Text(in) + "+" + Text(*inOut);
        SysFreeString(*inOut);
        *inOut = SysAllocStringView(joined);
        *out = SysAllocStringView("<" + Text(in) + ">");
        return S_OK;
    }
    // in is copied to out first, and a failed copy returns its error with inOut untouched.
    // Example: VT_I4 21 becomes 42, VT_BSTR "abc" becomes "cba", and other types are left as they
    // are.
    HRESULT Variants(VARIANT in, VARIANT* inOut, VARIANT* out) override {
        if (HRESULT hr = VariantCopy(out, &in); FAILED(hr))
            return hr;
        if (inOut->vt == VT_I4) {
            inOut->lVal *= 2;
        } else if (inOut->vt == VT_BSTR) {
            std::string text = Text(inOut->bstrVal);
            std::reverse(text.begin(), text.end());
            Variant(std::string_view(text)).Detach(inOut);
        }
        return S_OK;
    }
    // Example: in 3 and inOut 4 give inOut 7, out -3 and twice 6. A negative in is converted to
    // unsigned before doubling, so it wraps modulo the width of ULONG.
    HRESULT Numbers(LONG in, LONG* inOut, LONG* out, VARIANT_BOOL b, VARIANT_BOOL* notB,
                    ULONG* twice) override {
        *inOut += in;
        *out = -in;
        *notB = b == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        *twice = static_cast<ULONG>(in) * 2u;
        return S_OK;
    }
    // ran is filled before the chosen HRESULT is returned, so the out argument is set even when
    // that result is a failure code.
    HRESULT Result(LONG hr, BSTR* ran) override {
        *ran = SysAllocString("ran");
        return hr;
    }
    HRESULT ReadNext(LONG devType, BSTR ip, BSTR community, BSTR base, BSTR* objId, LONG* dataType,
                     LONG index, VARIANT* value, LONG* error, VARIANT_BOOL* bError, LONG version,
                     BSTR device) override {
        const std::string next = Text(base) + "." + Text(*objId) + "." + std::to_string(index);
        SysFreeString(*objId);
        *objId = SysAllocStringView(next);
        *dataType = devType * 10 + version;
        Variant(std::string_view(Text(ip) + "/" + Text(community) + "/" + Text(device))).Detach(value);
        *error = index - 1;
        *bError = *error != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return index == 0 ? S_FALSE : S_OK;
    }
    // counter_ belongs to this object and starts at 0, so the first call gives 1. Because it is
    // atomic, concurrent calls on one object each get a different value.
    HRESULT Next(LONG* value) override {
        *value = ++counter_;
        return S_OK;
    }
    // g_holding stays raised for the whole sleep, so a Facts call made meanwhile counts this call.
    HRESULT Hold(LONG ms) override {
        ++g_holding;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        --g_holding;
        return S_OK;
    }
    // Each caller notes the generation on entry. The caller that brings g_waiting up to parties
    // resets the count, opens the next generation, wakes the others and returns S_OK at once, so
    // parties of 1 or less never wait. Example with parties 2: the first caller waits and the
    // second releases it. The predicate keeps spurious wakeups from returning early.
    HRESULT Meet(LONG parties, LONG timeoutMs) override {
        std::unique_lock lock(g_meetMutex);
        const long generation = g_generation;
        if (++g_waiting >= parties) {
            g_waiting = 0;
            ++g_generation;
            g_met.notify_all();
            return S_OK;
        }
        if (g_met.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return g_generation != generation; }))
            return S_OK;
        // This is reached only when the generation is unchanged, so this caller is still counted
        // in the open group and must take itself out.
        --g_waiting;
        return S_FALSE;
    }
    HRESULT Facts(BSTR* tag, LONG* pid, LONG* objects, LONG* holding) override {
        *tag = SysAllocStringView(tag_);
        *pid = static_cast<LONG>(::getpid());
        *objects = static_cast<LONG>(g_objects.load());
        *holding = static_cast<LONG>(g_holding.load());
        return S_OK;
    }

  private:
    // The destructor is private, so objects can end only through Release.
    ~SampleCalls() { --g_objects; }

    std::string tag_;
    // Atomic, so Next stays correct when one object is called from several threads.
    std::atomic<LONG> counter_{0};
    RefCount refs_;
};

// Copies its tag into a std::string, so the caller's char pointer need not outlive the factory.
class Factory final : public IClassFactory {
  public:
    explicit Factory(const char* tag) : tag_(tag) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        const ULONG left = refs_.Sub();
        if (left == 0)
            delete this;
        return left;
    }
    // Aggregation is refused. The temporary reference keeps the object alive through
    // QueryInterface: if riid is unsupported, the Release drops the count to 0 and deletes the
    // object. On success, the caller holds the only remaining reference.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new SampleCalls(tag_);
        object->AddRef();
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    // Locks are not counted. The helper's idle loop watches SampleCallsObjects only.
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    std::string tag_;
    RefCount refs_;
};

}  // namespace

// Built once on first use, since a function-local static is initialized thread-safely. Argument
// entries follow each method's parameter order, so ReadNext's ins and outs are interleaved just as
// in its signature.
const InterfaceDesc& SampleCallsDescription() {
    static const InterfaceDesc desc = DescribeInterface<ISampleCalls, SampleCallsProxy>(
        "ISampleCalls", IID_ISampleCalls,
        {
            Method<&ISampleCalls::Texts>(
                1, "Texts", {In(VT_BSTR, "bstrIn"), InOut(VT_BSTR, "bstrInOut"), Out(VT_BSTR, "bstrOut")}),
            Method<&ISampleCalls::Variants>(
                2, "Variants",
                {In(VT_VARIANT, "varIn"), InOut(VT_VARIANT, "varInOut"), Out(VT_VARIANT, "varOut")}),
            Method<&ISampleCalls::Numbers>(3, "Numbers",
                                           {In(VT_I4, "lIn"), InOut(VT_I4, "lInOut"), Out(VT_I4, "lOut"),
                                            In(VT_BOOL, "bIn"), Out(VT_BOOL, "bOut"), Out(VT_UI4, "ulOut")}),
            Method<&ISampleCalls::Result>(4, "Result", {In(VT_ERROR, "hrWanted"), Out(VT_BSTR, "bstrRan")}),
            Method<&ISampleCalls::ReadNext>(
                5, "ReadNext",
                {In(VT_I4, "lDevType"), In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrCommunity"),
                 In(VT_BSTR, "bstrBase"), InOut(VT_BSTR, "bstrObjId"), Out(VT_I4, "lDataType"),
                 In(VT_I4, "lIndex"), Out(VT_VARIANT, "varVal"), Out(VT_I4, "lError"), Out(VT_BOOL, "bError"),
                 In(VT_I4, "snmpVersion"), In(VT_BSTR, "bstrDevName")}),
            Method<&ISampleCalls::Next>(6, "Next", {Out(VT_I4, "lValue")}),
            Method<&ISampleCalls::Hold>(7, "Hold", {In(VT_I4, "lMilliseconds")}),
            Method<&ISampleCalls::Meet>(8, "Meet", {In(VT_I4, "lParties"), In(VT_I4, "lTimeoutMs")}),
            Method<&ISampleCalls::Facts>(9, "Facts",
                                         {Out(VT_BSTR, "bstrTag"), Out(VT_I4, "lPid"), Out(VT_I4, "lObjects"),
                                          Out(VT_I4, "lHolding")}),
        });
    return desc;
}

// Returned with one reference that the caller owns and must Release.
IClassFactory* NewSampleCallsFactory(const char* tag) {
    auto* factory = new Factory(tag);
    factory->AddRef();
    return factory;
}

// A snapshot: objects may be created or released right after it is read.
long SampleCallsObjects() {
    return g_objects.load();
}
