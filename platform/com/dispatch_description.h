#pragma once
// Interfaces that are called from other processes, described once: for each method its dispatch id,
// its name and its arguments (automation type and direction). The client proxy encodes a call from
// this description and the server stub decodes it and calls the object through the same rows, so no
// interface has a marshaller of its own and the one decoder that faces other processes is shared.
//
// Describing an interface: one row per method. `Method<&I::M>` ties the row to the C++ method, so the
// stub can call it; the automation types must fit the method's parameter types (an in argument by
// value, an out or in-out argument by pointer), which is checked when the description is built:
//
//   const InterfaceDesc& SampleDescription() {
//       static const InterfaceDesc desc = DescribeInterface<ISample, SampleProxy>(
//           "ISample", IID_ISample,
//           {
//               Method<&ISample::Greet>(1, "Greet", {In(VT_BSTR, "bstrName"), Out(VT_BSTR, "bstrGreeting")}),
//               Method<&ISample::Add>(2, "Add", {In(VT_I4, "a"), InOut(VT_I4, "sum")}),
//           });
//       return desc;
//   }
//
// Parameter types and the automation types they carry:
//   LONG / LONG*               VT_I4, VT_INT, VT_ERROR (an HRESULT)
//   ULONG / ULONG*             VT_UI4, VT_UINT
//   VARIANT_BOOL / short       VT_BOOL, VT_I2          USHORT   VT_UI2
//   signed / unsigned char     VT_I1 / VT_UI1          int64    VT_I8      uint64   VT_UI8
//   float                      VT_R4                   double   VT_R8, VT_DATE      CY  VT_CY
//   BSTR / BSTR*               VT_BSTR
//   VARIANT / VARIANT*         VT_VARIANT (any value that can cross: no interfaces, no VT_BYREF)
//   SAFEARRAY* / SAFEARRAY**   VT_ARRAY | element type (one dimension)
//
// Ownership follows COM: the caller owns in arguments; out values belong to the caller afterwards (an
// out BSTR or SAFEARRAY is written over, an out VARIANT is cleared first, so it must be initialised);
// for an in-out BSTR, SAFEARRAY or VARIANT the old value is freed and replaced.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

using DISPID = LONG;

// The generic call that every proxy offers, and that a served object may offer in place of typed
// methods: `args` holds one VARIANT per argument of the method, in description order. In and in-out
// values are read (converted to the declared type when they differ); out and in-out values are
// replaced by the results, which then belong to the caller.
// {29C37866-EE32-4E4E-BC3D-468E5FDABEEF}
constexpr IID IID_ILocalDispatch{
    0x29C37866, 0xEE32, 0x4E4E, {0xBC, 0x3D, 0x46, 0x8E, 0x5F, 0xDA, 0xBE, 0xEF}};
struct ILocalDispatch : IUnknown {
    virtual HRESULT Invoke(DISPID dispid, VARIANT* args, UINT count) = 0;
};

namespace orvalis::com {

enum class ArgDir : std::uint8_t { In, Out, InOut };

struct ArgDesc {
    const char* name;
    VARTYPE vt;
    ArgDir dir;

    bool Sent() const { return dir != ArgDir::Out; }     // travels with the call
    bool Returned() const { return dir != ArgDir::In; }  // travels back with the reply
};

constexpr ArgDesc In(VARTYPE vt, const char* name) {
    return {name, vt, ArgDir::In};
}
constexpr ArgDesc Out(VARTYPE vt, const char* name) {
    return {name, vt, ArgDir::Out};
}
constexpr ArgDesc InOut(VARTYPE vt, const char* name) {
    return {name, vt, ArgDir::InOut};
}

// Calls the method on the interface pointer `itf` with one VARIANT per argument, each holding the
// argument's declared type (an out argument starts as that type's zero or VT_EMPTY).
using MethodThunk = HRESULT (*)(void* itf, VARIANT* args);

struct MethodDesc {
    DISPID dispid = 0;
    const char* name = "";
    std::vector<ArgDesc> args;
    MethodThunk invoke = nullptr;  // null: the object's ILocalDispatch::Invoke serves the method
    std::size_t sent = 0;          // filled by DescribeInterface
    std::size_t returned = 0;
};

// Most arguments one method may have.
constexpr std::size_t kMaxDispatchArgs = 32;

// One connection of a proxy to its server (local_transport.h); the deleter lets headers hold it while
// the class stays opaque.
class LocalChannel;
struct LocalChannelDeleter {
    void operator()(LocalChannel* channel) const;
};
using LocalChannelPtr = std::unique_ptr<LocalChannel, LocalChannelDeleter>;

struct InterfaceDesc;
// Makes the typed proxy object (with no reference taken yet) that speaks over `channel`.
using ProxyFactory = IUnknown* (*)(LocalChannelPtr channel, const InterfaceDesc& desc);

struct InterfaceDesc {
    const char* name = "";
    IID iid{};
    std::vector<MethodDesc> methods;
    // Null for a dispatch-only interface: its proxy offers ILocalDispatch and answers for `iid` with it.
    ProxyFactory makeProxy = nullptr;

    const MethodDesc* Find(DISPID dispid) const;
};

// Checks the table (distinct dispatch ids, types that can cross, at most kMaxDispatchArgs arguments) and
// counts each method's sent and returned arguments. Throws std::logic_error naming the faulty row.
InterfaceDesc DescribeInterface(const char* name, REFIID iid, std::vector<MethodDesc> methods,
                                ProxyFactory makeProxy = nullptr);

// Makes the interface known to this process, for the proxies that CoCreateInstance hands out and the
// stubs of served class objects. The description must live as long as the process (a static).
void RegisterDispatchInterface(const InterfaceDesc& desc);
const InterfaceDesc* FindDispatchInterface(REFIID iid);

namespace detail {

// How a value is held in a VARIANT, whatever its exact VT_ code.
enum class Storage : std::uint8_t {
    None,
    I1,
    UI1,
    I2,
    UI2,
    I4,
    UI4,
    I8,
    UI8,
    R4,
    R8,
    Cy,
    Bstr,
    Variant,
    Array
};

Storage StorageOf(VARTYPE vt);

template <class T>
constexpr Storage StorageOfType() {
    if constexpr (std::is_same_v<T, std::int8_t>)
        return Storage::I1;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return Storage::UI1;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return Storage::I2;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return Storage::UI2;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return Storage::I4;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return Storage::UI4;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return Storage::I8;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return Storage::UI8;
    else if constexpr (std::is_same_v<T, float>)
        return Storage::R4;
    else if constexpr (std::is_same_v<T, double>)
        return Storage::R8;
    else if constexpr (std::is_same_v<T, CY>)
        return Storage::Cy;
    else if constexpr (std::is_same_v<T, BSTR>)
        return Storage::Bstr;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return Storage::Variant;
    else if constexpr (std::is_same_v<T, SAFEARRAY*>)
        return Storage::Array;
    else
        return Storage::None;
}

struct ParamKind {
    Storage storage;
    bool byPointer;
};

template <class>
inline constexpr bool kAlwaysFalse = false;

template <class P>
constexpr ParamKind KindOf() {
    // BSTR and SAFEARRAY* are pointers that are passed as values.
    if constexpr (StorageOfType<P>() != Storage::None) {
        return {StorageOfType<P>(), false};
    } else if constexpr (std::is_pointer_v<P> && StorageOfType<std::remove_pointer_t<P>>() != Storage::None) {
        return {StorageOfType<std::remove_pointer_t<P>>(), true};
    } else {
        static_assert(kAlwaysFalse<P>, "this parameter type cannot be passed to another process");
        return {Storage::None, false};
    }
}

// Whether a parameter of kind `kind` can carry the argument `arg`.
bool Fits(const ArgDesc& arg, ParamKind kind);
// Throws std::logic_error when the row's arguments do not fit the method's parameters.
void CheckBinding(const char* method, const std::vector<ArgDesc>& args, const ParamKind* kinds,
                  std::size_t count);

// The member of a VARIANT that holds a T (the VARIANT itself for T = VARIANT).
template <class T>
T& Held(VARIANT& v) {
    if constexpr (std::is_same_v<T, VARIANT>)
        return v;
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return v.cVal;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return v.bVal;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return v.iVal;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return v.uiVal;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return v.lVal;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return v.ulVal;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return v.llVal;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return v.ullVal;
    else if constexpr (std::is_same_v<T, float>)
        return v.fltVal;
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
    else if constexpr (std::is_same_v<T, CY>)
        return v.cyVal;
    else if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else
        return v.parray;
}

template <class P>
decltype(auto) ArgFrom(VARIANT& slot) {
    if constexpr (KindOf<P>().byPointer)
        return &Held<std::remove_pointer_t<P>>(slot);
    else
        return P(Held<P>(slot));
}

template <auto M, class F = decltype(M)>
struct Thunk;
template <auto M, class I, class... P>
struct Thunk<M, HRESULT (I::*)(P...)> {
    static constexpr ParamKind kKinds[sizeof...(P) + 1] = {KindOf<P>()..., {Storage::None, false}};

    static HRESULT Invoke(void* itf, VARIANT* args) {
        return Call(static_cast<I*>(itf), args, std::index_sequence_for<P...>{});
    }
    template <std::size_t... N>
    static HRESULT Call(I* object, VARIANT* args, std::index_sequence<N...>) {
        return (object->*M)(ArgFrom<P>(args[N])...);
    }
    static constexpr std::size_t kCount = sizeof...(P);
};

template <class Proxy>
IUnknown* MakeProxy(LocalChannelPtr channel, const InterfaceDesc& desc) {
    return static_cast<ILocalDispatch*>(new Proxy(std::move(channel), desc));
}

}  // namespace detail

// A row bound to the C++ method M (a pointer to member of the interface, returning HRESULT).
template <auto M>
MethodDesc Method(DISPID dispid, const char* name, std::vector<ArgDesc> args) {
    using T = detail::Thunk<M>;
    detail::CheckBinding(name, args, T::kKinds, T::kCount);
    MethodDesc m;
    m.dispid = dispid;
    m.name = name;
    m.args = std::move(args);
    m.invoke = &T::Invoke;
    return m;
}

// A row served by the object's ILocalDispatch::Invoke (a dispatch-only interface).
inline MethodDesc DispatchMethod(DISPID dispid, const char* name, std::vector<ArgDesc> args) {
    MethodDesc m;
    m.dispid = dispid;
    m.name = name;
    m.args = std::move(args);
    return m;
}

// The description of interface I whose clients get a Proxy (a LocalProxy<I>, see local_proxy.h).
template <class I, class Proxy>
InterfaceDesc DescribeInterface(const char* name, REFIID iid, std::vector<MethodDesc> methods) {
    static_assert(std::is_base_of_v<I, Proxy>, "the proxy must implement the interface");
    return DescribeInterface(name, iid, std::move(methods), &detail::MakeProxy<Proxy>);
}

}  // namespace orvalis::com
