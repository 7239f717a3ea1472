/*
 * Checks interface descriptions and keeps one table of them per process, keyed by IID. Method rows
 * are first checked by CheckBinding, which uses Fits to compare each argument's storage and
 * direction with the C++ parameter kinds. DescribeInterface then checks the whole table: dispatch
 * ids must be distinct, argument counts limited, and every type must be able to cross. It also
 * totals each method's sent and returned arguments. Every rejection throws std::logic_error, with
 * a prefix built by Row. RegisterDispatchInterface and FindDispatchInterface share one
 * mutex-guarded map that holds only pointers.
 */
#include "platform/com/dispatch_description.h"

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace orvalis::com {
namespace {

// Builds the error prefix, with "?" for a null name, e.g. "method Add, argument sum".
std::string Row(const char* method, const ArgDesc* arg) {
    std::string text = std::string("method ") + (method ? method : "?");
    if (arg)
        text += std::string(", argument ") + (arg->name ? arg->name : "?");
    return text;
}

// Function-local statics are built on first call, so registering from another translation unit's
// static initialiser still finds them constructed.
std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}
std::map<IID, const InterfaceDesc*>& Table() {
    static std::map<IID, const InterfaceDesc*> table;
    return table;
}

}  // namespace

namespace detail {

Storage StorageOf(VARTYPE vt) {
    // The element code, with the array bit cleared, must have a storage of its own: VT_ARRAY |
    // VT_BSTR gives Array, VT_ARRAY | VT_UNKNOWN gives None.
    if (vt & VT_ARRAY) {
        // One dimension of any element type a VARIANT holds, but not of arrays.
        const Storage element = StorageOf(static_cast<VARTYPE>(vt & ~VT_ARRAY));
        return element != Storage::None && element != Storage::Array ? Storage::Array : Storage::None;
    }
    // Several codes share one storage (VT_BOOL as I2, VT_DATE as R8, VT_ERROR as I4), so Fits
    // compares storage, not the exact code.
    switch (vt) {
        case VT_I1:
            return Storage::I1;
        case VT_UI1:
            return Storage::UI1;
        case VT_I2:
        case VT_BOOL:
            return Storage::I2;
        case VT_UI2:
            return Storage::UI2;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            return Storage::I4;
        case VT_UI4:
        case VT_UINT:
            return Storage::UI4;
        case VT_I8:
            return Storage::I8;
        case VT_UI8:
            return Storage::UI8;
        case VT_R4:
            return Storage::R4;
        case VT_R8:
        case VT_DATE:
            return Storage::R8;
        case VT_CY:
            return Storage::Cy;
        case VT_BSTR:
            return Storage::Bstr;
        case VT_VARIANT:
            return Storage::Variant;
        default:
            return Storage::None;
    }
}

bool Fits(const ArgDesc& arg, ParamKind kind) {
    const Storage storage = StorageOf(arg.vt);
    // In arguments need a by-value parameter, Out and InOut a pointer: InOut(VT_I4) fits LONG* but
    // not LONG.
    return storage != Storage::None && storage == kind.storage && kind.byPointer == (arg.dir != ArgDir::In);
}

void CheckBinding(const char* method, const std::vector<ArgDesc>& args, const ParamKind* kinds,
                  std::size_t count) {
    // The count is checked first, so the loop below never indexes past either array.
    if (args.size() != count) {
        throw std::logic_error(Row(method, nullptr) + ": " + std::to_string(args.size()) +
                               " arguments described for a method of " + std::to_string(count));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!Fits(args[i], kinds[i])) {
            throw std::logic_error(Row(method, &args[i]) +
                                   ": the automation type or direction does not fit the parameter");
        }
    }
}

}  // namespace detail

const MethodDesc* InterfaceDesc::Find(DISPID dispid) const {
    for (const MethodDesc& m : methods) {
        if (m.dispid == dispid)
            return &m;
    }
    return nullptr;
}

InterfaceDesc DescribeInterface(const char* name, REFIID iid, std::vector<MethodDesc> methods,
                                ProxyFactory makeProxy) {
    std::set<DISPID> ids;
    for (MethodDesc& m : methods) {
        if (!ids.insert(m.dispid).second)
            throw std::logic_error(Row(m.name, nullptr) + ": dispatch id " + std::to_string(m.dispid) +
                                   " twice");
        if (m.args.size() > kMaxDispatchArgs)
            throw std::logic_error(Row(m.name, nullptr) + ": more than 32 arguments");
        // Reset so the totals come from the arguments alone, whatever the row held before.
        m.sent = m.returned = 0;
        for (const ArgDesc& a : m.args) {
            if (detail::StorageOf(a.vt) == detail::Storage::None)
                throw std::logic_error(Row(m.name, &a) + ": type " + std::to_string(a.vt) + " cannot cross");
            m.sent += a.Sent();
            m.returned += a.Returned();
        }
    }
    InterfaceDesc desc;
    desc.name = name;
    desc.iid = iid;
    desc.methods = std::move(methods);
    desc.makeProxy = makeProxy;
    return desc;
}

void RegisterDispatchInterface(const InterfaceDesc& desc) {
    std::lock_guard lock(TableMutex());
    // Registering the same IID again replaces the earlier pointer.
    Table()[desc.iid] = &desc;
}

const InterfaceDesc* FindDispatchInterface(REFIID iid) {
    std::lock_guard lock(TableMutex());
    auto it = Table().find(iid);
    return it == Table().end() ? nullptr : it->second;
}

}  // namespace orvalis::com
