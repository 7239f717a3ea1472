#pragma once
// Client side of local-server calls: the proxy that CoCreateInstance(..., CLSCTX_LOCAL_SERVER, ...) hands
// out. Each proxy holds one connection to the server, on which the server created one object for it;
// releasing the proxy closes the connection and the server releases that object. Calls on one proxy
// are made one at a time (a second thread waits for the first); separate proxies call in parallel.
//
// A typed proxy is a thin class with one line per method, forwarding its arguments by dispatch id:
//
//   class SampleProxy final : public orvalis::com::LocalProxy<ISample> {
//     public:
//       using LocalProxy::LocalProxy;
//       HRESULT Greet(BSTR name, BSTR* greeting) override { return Call(1, name, greeting); }
//       HRESULT Add(LONG a, LONG* sum) override { return Call(2, a, sum); }
//   };
//
// and the interface's description names it: DescribeInterface<ISample, SampleProxy>(...). The
// arguments are checked against the description's row on every call (DISP_E_TYPEMISMATCH when they do
// not fit, DISP_E_MEMBERNOTFOUND for an unknown id). Failures of the connection come back as
// RPC_E_DISCONNECTED (the server went away; the proxy stays broken, create a new one),
// RPC_E_CLIENT_CANTMARSHAL_DATA (the call is over the message limit) or RPC_E_CLIENT_CANTUNMARSHAL_DATA
// (the reply was malformed); then out arguments are left empty and in-out ones unchanged.

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/com/dispatch_description.h"

namespace orvalis::com {

namespace detail {

template <class A>
constexpr bool kIsPointerArg = KindOf<A>().byPointer;

template <class A>
bool IsNull(A arg) {
    if constexpr (kIsPointerArg<A>)
        return arg == nullptr;
    else
        return false;
}

// The argument as the VARIANT the codec sends: a view, owning nothing.
template <class A>
void View(const ArgDesc& desc, A arg, VARIANT* view) {
    if (!desc.Sent())
        return;
    if constexpr (kIsPointerArg<A>) {
        using T = std::remove_pointer_t<A>;
        if constexpr (std::is_same_v<T, VARIANT>) {
            *view = *arg;
        } else {
            view->vt = desc.vt;
            Held<T>(*view) = *arg;
        }
    } else if constexpr (std::is_same_v<A, VARIANT>) {
        *view = arg;
    } else {
        view->vt = desc.vt;
        Held<A>(*view) = arg;
    }
}

// Hands a returned value to the caller's out or in-out argument; with no value (the call failed before
// the method ran) an out argument becomes empty and an in-out one stays as it was.
template <class A>
void Store(const ArgDesc& desc, A arg, Variant& value, bool ran) {
    if constexpr (kIsPointerArg<A>) {
        using T = std::remove_pointer_t<A>;
        if (!desc.Returned() || (!ran && desc.dir == ArgDir::InOut))
            return;
        if constexpr (std::is_same_v<T, VARIANT>) {
            value.Detach(arg);  // clears the caller's old value
        } else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, SAFEARRAY*>) {
            if (desc.dir == ArgDir::InOut) {
                Variant old;  // frees the replaced text or array
                old.vt = desc.vt;
                Held<T>(old) = *arg;
            }
            *arg = ran ? Held<T>(value) : nullptr;
            value.vt = VT_EMPTY;
        } else {
            *arg = ran ? Held<T>(value) : T{};
        }
    }
}

}  // namespace detail

// One connection to one server object, and the calls made on it.
class ProxyCore {
  public:
    ProxyCore(LocalChannelPtr channel, const InterfaceDesc& desc);
    ~ProxyCore();
    ProxyCore(const ProxyCore&) = delete;
    ProxyCore& operator=(const ProxyCore&) = delete;

    const InterfaceDesc& Interface() const { return desc_; }

    // ILocalDispatch::Invoke.
    HRESULT Invoke(DISPID dispid, VARIANT* args, UINT count);

    template <class... A>
    HRESULT Call(DISPID dispid, A... args) {
        constexpr std::size_t n = sizeof...(A);
        const detail::ParamKind kinds[n + 1] = {detail::KindOf<A>()..., {detail::Storage::None, false}};
        const MethodDesc* m = nullptr;
        HRESULT hr = Check(dispid, kinds, n, &m);
        if (SUCCEEDED(hr) && (detail::IsNull(args) || ...))
            hr = E_POINTER;
        std::array<Variant, n> values;
        bool ran = false;
        if (SUCCEEDED(hr)) {
            std::array<VARIANT, n> views;
            std::size_t i = 0;
            ((detail::View(m->args[i], args, &views[i]), ++i), ...);
            hr = Exchange(*m, views.data(), values.data(), &ran);
            i = 0;
            ((detail::Store(m->args[i], args, values[i], ran), ++i), ...);
            (void)i;
        }
        return hr;
    }

  private:
    // Finds the row and checks the parameters against it.
    HRESULT Check(DISPID dispid, const detail::ParamKind* kinds, std::size_t count,
                  const MethodDesc** m) const;
    // Sends the call and waits for the reply; values[i] receives the returned value of argument i.
    HRESULT Exchange(const MethodDesc& m, const VARIANT* args, Variant* values, bool* ran);

    LocalChannelPtr channel_;
    const InterfaceDesc& desc_;
};

// Base of a typed proxy of interface I; the same object answers for ILocalDispatch.
template <class I>
class LocalProxy : public I, public ILocalDispatch {
  public:
    LocalProxy(LocalChannelPtr channel, const InterfaceDesc& desc) : core_(std::move(channel), desc) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == core_.Interface().iid) {
            *ppv = static_cast<I*>(this);
        } else if (riid == IID_ILocalDispatch) {
            *ppv = static_cast<ILocalDispatch*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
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
    HRESULT Invoke(DISPID dispid, VARIANT* args, UINT count) override {
        return core_.Invoke(dispid, args, count);
    }

  protected:
    virtual ~LocalProxy() = default;

    template <class... A>
    HRESULT Call(DISPID dispid, A... args) {
        return core_.Call(dispid, args...);
    }

  private:
    ProxyCore core_;
    RefCount refs_;
};

}  // namespace orvalis::com
