/*
 * Encodes and decodes the messages of the local-server socket protocol. Each message is a 4-byte
 * body length, a kind byte and the fields of that kind. Writer builds a message and Reader
 * consumes one; a Reader keeps a sticky failure flag, so a chain of reads needs checking only
 * once. A VARIANT travels as its 16-bit type followed by fixed-size bytes, a length-prefixed BSTR
 * or a one-dimensional array, and arrays of VARIANTs may nest up to kMaxNesting. The message kinds
 * are Hello, Open, Opened, Call and Reply; ServeCall is the server side, which decodes a Call,
 * checks it against the method's description, invokes the method and writes the Reply.
 */
#include "platform/com/call_codec.h"

#include <bit>
#include <cstring>

#include "platform/com/safearray.h"

namespace orvalis::com::wire {
namespace {

// Values are copied as they lie in memory; the wire is little-endian.
static_assert(std::endian::native == std::endian::little, "the wire codec assumes a little-endian host");

// An all-ones length marks a null BSTR or array, which keeps null apart from empty (length 0).
constexpr std::uint32_t kNullLength = 0xFFFFFFFFu;

// Bytes of a value held directly in the VARIANT; 0 for the other types.
std::size_t FixedSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
            return 8;
        default:
            // Returning 0 makes PutValue and GetValue refuse these types, and IsArrayElement
            // refuse arrays of them.
            return 0;
    }
}

// Only arrays of VARIANT, BSTR or fixed-size types can be sent; for example, an array of
// interfaces is refused.
bool IsArrayElement(VARTYPE element) {
    return element == VT_VARIANT || element == VT_BSTR || FixedSize(element) > 0;
}

// The fewest wire bytes one element takes, so that an element count can be checked against the bytes left
// before anything is allocated for it.
std::size_t MinElementBytes(VARTYPE element) {
    // A BSTR takes at least its 4-byte length and a VARIANT at least its 2-byte type.
    // IsArrayElement ensures the result is never 0 where GetArray divides by it.
    if (element == VT_BSTR)
        return 4;
    if (element == VT_VARIANT)
        return 2;
    return FixedSize(element);
}

void PutBstr(Writer& w, BSTR s) {
    if (!s) {
        w.U32(kNullLength);
        return;
    }
    const UINT n = SysStringLen(s);
    w.U32(n);
    // Only the text bytes are written; the terminator is not sent, and GetBstr's allocation adds
    // it back.
    w.Raw(s, n);
}

bool GetBstr(Reader& r, BSTR* out) {
    std::uint32_t n = 0;
    if (!r.U32(&n))
        return false;
    if (n == kNullLength) {
        *out = nullptr;
        return true;
    }
    // Take fails when fewer than n bytes remain, so a length that claims more than the message
    // holds is refused before anything is allocated.
    const std::uint8_t* p = r.Take(n);
    if (!p)
        return false;
    *out = SysAllocStringLen(reinterpret_cast<const char*>(p), n);
    return *out != nullptr;
}

// On failure the bytes already written stay in the Writer; Begin clears them when the next message
// starts.
bool PutValue(Writer& w, const VARIANT& v, int depth) {
    const VARTYPE vt = v.vt;
    if (vt & VT_ARRAY) {
        const VARTYPE element = vt & ~VT_ARRAY;
        // The depth rises by one for each level of VARIANT array, which bounds the recursion both
        // here and in GetArray.
        if (!IsArrayElement(element) || depth >= kMaxNesting)
            return false;
        const SAFEARRAY* a = v.parray;
        // Only a one-dimensional array whose element type matches the VARIANT's own type can be
        // sent, so a multidimensional array is refused.
        if (a && (a->cDims != 1 || a->vt != element))
            return false;
        w.U16(vt);
        if (!a) {
            w.I32(0);
            w.U32(kNullLength);
            return true;
        }
        const ULONG count = a->rgsabound[0].cElements;
        w.I32(a->rgsabound[0].lLbound);
        w.U32(count);
        if (element == VT_BSTR) {
            for (ULONG i = 0; i < count; ++i)
                PutBstr(w, static_cast<const BSTR*>(a->pvData)[i]);
        } else if (element == VT_VARIANT) {
            for (ULONG i = 0; i < count; ++i) {
                if (!PutValue(w, static_cast<const VARIANT*>(a->pvData)[i], depth + 1))
                    return false;
            }
        } else if (count > 0) {
            // The fixed-size elements are copied as one block of count times the element size. The
            // count is widened to size_t first, so the product cannot wrap a 32-bit value.
            w.Raw(a->pvData, std::size_t{count} * FixedSize(element));
        }
        return true;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        w.U16(vt);
        return true;
    }
    if (vt == VT_BSTR) {
        w.U16(vt);
        PutBstr(w, v.bstrVal);
        return true;
    }
    const std::size_t size = FixedSize(vt);
    if (size == 0)
        return false;  // interfaces, VT_BYREF, VT_VARIANT on its own, unknown codes
    w.U16(vt);
    // The value is taken from the start of the union, so VT_I2, for example, copies its first 2
    // bytes; this relies on the little-endian check above.
    w.Raw(&v.ullVal, size);
    return true;
}

bool GetValue(Reader& r, VARIANT* out, int depth);

bool GetArray(Reader& r, VARTYPE vt, VARIANT* out, int depth) {
    const VARTYPE element = vt & ~VT_ARRAY;
    if (!IsArrayElement(element) || depth >= kMaxNesting)
        return false;
    std::int32_t lower = 0;
    std::uint32_t count = 0;
    if (!r.I32(&lower) || !r.U32(&count))
        return false;
    if (count == kNullLength) {
        // A null array is written with lower bound 0; any other is not how this codec writes it.
        if (lower != 0)
            return false;
        out->vt = vt;
        out->parray = nullptr;
        return true;
    }
    // For example, with 100 bytes left a BSTR array can claim at most 25 elements. A larger count
    // is refused before SafeArrayCreateVector allocates for it.
    if (count > r.Remaining() / MinElementBytes(element))
        return false;
    SAFEARRAY* a = SafeArrayCreateVector(element, lower, count);
    if (!a)
        return false;
    bool ok = true;
    if (element == VT_BSTR) {
        for (std::uint32_t i = 0; ok && i < count; ++i)
            ok = GetBstr(r, &static_cast<BSTR*>(a->pvData)[i]);
    } else if (element == VT_VARIANT) {
        for (std::uint32_t i = 0; ok && i < count; ++i)
            ok = GetValue(r, &static_cast<VARIANT*>(a->pvData)[i], depth + 1);
    } else if (count > 0) {
        ok = r.Raw(a->pvData, std::size_t{count} * FixedSize(element));
    }
    // On failure out is left untouched and the partly filled array is destroyed.
    if (!ok) {
        SafeArrayDestroy(a);
        return false;
    }
    out->vt = vt;
    out->parray = a;
    return true;
}

// out->vt is set only after the payload is read, so a failed decode does not leave out with a new
// type.
bool GetValue(Reader& r, VARIANT* out, int depth) {
    std::uint16_t vt = 0;
    if (!r.U16(&vt))
        return false;
    if (vt & VT_ARRAY)
        return GetArray(r, vt, out, depth);
    if (vt == VT_EMPTY || vt == VT_NULL) {
        out->vt = vt;
        return true;
    }
    if (vt == VT_BSTR) {
        BSTR s = nullptr;
        if (!GetBstr(r, &s))
            return false;
        out->vt = VT_BSTR;
        out->bstrVal = s;
        return true;
    }
    const std::size_t size = FixedSize(vt);
    if (size == 0 || !r.Raw(&out->ullVal, size))
        return false;
    out->vt = vt;
    return true;
}

// A Reply that carries only the HRESULT and zero returned values. Begin discards whatever the
// Writer held, so this can replace a reply that was half written.
void PutFailure(Writer& w, HRESULT hr) {
    w.Begin(Kind::Reply);
    w.I32(hr);
    w.U16(0);
    w.Finish();
}

bool GetKind(Reader& r, Kind kind) {
    std::uint8_t k = 0;
    return r.U8(&k) && k == static_cast<std::uint8_t>(kind);
}

// Clears the argument slots of a served call whatever way it ends.
class Slots {
  public:
    // Use records how many slots the destructor clears, so every early return in ServeCall still
    // frees the BSTRs and arrays decoded so far.
    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
        for (std::size_t i = 0; i < used_; ++i)
            VariantClear(&args_[i]);
    }
    VARIANT* Use(std::size_t n) {
        used_ = n;
        return args_;
    }

  private:
    VARIANT args_[kMaxDispatchArgs];
    std::size_t used_ = 0;
};

}  // namespace

// Zero bytes are reserved for the length, which Finish fills in; then the kind byte is written and
// any earlier overflow is cleared.
void Writer::Begin(Kind kind) {
    out_.clear();
    overflow_ = false;
    out_.resize(kLengthBytes);
    U8(static_cast<std::uint8_t>(kind));
}

void Writer::Raw(const void* data, std::size_t n) {
    // Past the limit nothing more is stored: the message is refused at Finish, and a huge argument
    // costs no more memory than the limit.
    if (overflow_ || out_.size() + n > kLengthBytes + kMaxMessageBytes) {
        overflow_ = true;
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
}

// A message with no byte after the length field is refused. The stored length counts the kind byte
// and the fields, but not the length field itself.
bool Writer::Finish() {
    if (overflow_ || out_.size() <= kLengthBytes || out_.size() - kLengthBytes > kMaxMessageBytes)
        return false;
    const auto length = static_cast<std::uint32_t>(out_.size() - kLengthBytes);
    std::memcpy(out_.data(), &length, kLengthBytes);
    return true;
}

bool Reader::Raw(void* out, std::size_t n) {
    const std::uint8_t* p = Take(n);
    if (!p)
        return false;
    if (n > 0)
        std::memcpy(out, p, n);
    return true;
}

const std::uint8_t* Reader::Take(std::size_t n) {
    // Once ok_ is false every later Take fails as well, even when enough bytes remain.
    if (!ok_ || Remaining() < n) {
        ok_ = false;
        return nullptr;
    }
    const std::uint8_t* p = p_;
    p_ += n;
    return p;
}

bool PutVariant(Writer& w, const VARIANT& v) {
    return PutValue(w, v, 0);
}

bool GetVariant(Reader& r, VARIANT* out) {
    if (GetValue(r, out, 0))
        return true;
    // Marking the Reader failed makes every following read fail too, so the caller cannot go on
    // decoding after a bad value.
    r.Fail();
    return false;
}

// With fewer than kLengthBytes bytes the result is true and the length is 0, meaning the length is
// not known yet. For example, 2 bytes received give true and 0. False means a length of 0 or a
// length over kMaxMessageBytes.
bool BodyLength(const std::uint8_t* data, std::size_t size, std::uint32_t* length) {
    *length = 0;
    if (size < kLengthBytes)
        return true;
    std::memcpy(length, data, kLengthBytes);
    return *length > 0 && *length <= kMaxMessageBytes;
}

void PutHello(Writer& w, HRESULT hr) {
    w.Begin(Kind::Hello);
    w.U32(kMagic);
    w.U16(kVersion);
    w.I32(hr);
    w.Finish();
}

bool GetHello(Reader& r, HRESULT* hr) {
    std::uint32_t magic = 0;
    std::uint16_t version = 0;
    // The magic number and the version must both match, and AtEnd refuses trailing bytes.
    return GetKind(r, Kind::Hello) && r.U32(&magic) && magic == kMagic && r.U16(&version) &&
           version == kVersion && r.I32(hr) && r.AtEnd();
}

void PutOpen(Writer& w, REFIID iid) {
    w.Begin(Kind::Open);
    w.U16(kVersion);
    w.U32(iid.Data1);
    w.U16(iid.Data2);
    w.U16(iid.Data3);
    w.Raw(iid.Data4.data(), iid.Data4.size());
    w.Finish();
}

bool GetOpen(Reader& r, IID* iid) {
    std::uint16_t version = 0;
    return GetKind(r, Kind::Open) && r.U16(&version) && version == kVersion && r.U32(&iid->Data1) &&
           r.U16(&iid->Data2) && r.U16(&iid->Data3) && r.Raw(iid->Data4.data(), iid->Data4.size()) &&
           r.AtEnd();
}

void PutOpened(Writer& w, HRESULT hr) {
    w.Begin(Kind::Opened);
    w.I32(hr);
    w.Finish();
}

bool GetOpened(Reader& r, HRESULT* hr) {
    return GetKind(r, Kind::Opened) && r.I32(hr) && r.AtEnd();
}

// The count sent is m.sent, and only the arguments marked Sent are encoded, in the order of
// m.args. An oversized message gives RPC_E_CLIENT_CANTMARSHAL_DATA.
HRESULT PutCall(Writer& w, const MethodDesc& m, const VARIANT* args) {
    w.Begin(Kind::Call);
    w.I32(m.dispid);
    w.U16(static_cast<std::uint16_t>(m.sent));
    for (std::size_t i = 0; i < m.args.size(); ++i) {
        if (m.args[i].Sent() && !PutVariant(w, args[i]))
            return DISP_E_BADVARTYPE;
    }
    return w.Finish() ? S_OK : RPC_E_CLIENT_CANTMARSHAL_DATA;
}

bool GetReply(Reader& r, const MethodDesc& m, HRESULT* hr, Variant* values, bool* ran) {
    *ran = false;
    std::uint16_t count = 0;
    if (!GetKind(r, Kind::Reply) || !r.I32(hr) || !r.U16(&count))
        return false;
    // A count of 0 is a failure reply with only the HRESULT; *ran stays false.
    if (count == 0)
        return r.AtEnd();
    if (count != m.returned)
        return false;
    for (std::size_t i = 0; i < m.args.size(); ++i) {
        const ArgDesc& a = m.args[i];
        if (!a.Returned())
            continue;
        // Each returned value must have its declared type, unless the declared type is VT_VARIANT.
        if (!GetVariant(r, &values[i]) || (a.vt != VT_VARIANT && values[i].vt != a.vt))
            return false;
    }
    *ran = r.AtEnd();
    return *ran;
}

// Returns false only for a malformed message. For every well-formed Call it writes a reply,
// failures included, and returns true.
bool ServeCall(std::span<const std::uint8_t> body, const InterfaceDesc& desc, void* itf,
               ILocalDispatch* dispatch, std::vector<std::uint8_t>* reply) {
    Reader r(body);
    std::int32_t dispid = 0;
    std::uint16_t count = 0;
    // A count over kMaxDispatchArgs is refused before any slot is used, because Slots holds only
    // that many.
    if (!GetKind(r, Kind::Call) || !r.I32(&dispid) || !r.U16(&count) || count > kMaxDispatchArgs)
        return false;
    const MethodDesc* m = desc.Find(dispid);
    const bool fits = m && count == m->sent;
    Slots slots;
    VARIANT* args = slots.Use(fits ? m->args.size() : count);
    // The arguments land where the method expects them; a call that does not fit the description is
    // still decoded whole, so that garbage is told apart from a mismatch.
    for (std::size_t i = 0, n = fits ? m->args.size() : count; i < n; ++i) {
        // When the call fits, arguments that are not sent are skipped, so each sent one lands at
        // its own index. For example, arguments (in, out, in) with two sent fill slots 0 and 2.
        if (fits && !m->args[i].Sent())
            continue;
        if (!GetVariant(r, &args[i]))
            return false;
    }
    if (!r.AtEnd())
        return false;

    Writer w(*reply);
    // An unknown dispid and a wrong argument count are answered only after the whole message has
    // decoded, so they are told apart from garbage.
    if (!m) {
        PutFailure(w, DISP_E_MEMBERNOTFOUND);
        return true;
    }
    if (!fits) {
        PutFailure(w, DISP_E_BADPARAMCOUNT);
        return true;
    }
    for (std::size_t i = 0; i < m->args.size(); ++i) {
        const ArgDesc& a = m->args[i];
        if (!a.Sent()) {
            args[i].vt =
                a.vt == VT_VARIANT ? VARTYPE{VT_EMPTY} : a.vt;  // the type's zero: a null BSTR or array
        } else if (a.vt != VT_VARIANT && args[i].vt != a.vt) {
            PutFailure(w, DISP_E_TYPEMISMATCH);
            return true;
        }
    }

    // This stays the result when the method has neither an invoke function nor a dispatch object.
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    try {
        if (m->invoke)
            hr = m->invoke(itf, args);
        else if (dispatch)
            hr = dispatch->Invoke(dispid, args, static_cast<UINT>(m->args.size()));
    } catch (...) {
        // The object's fault stays in this call; the connection and the server go on.
        PutFailure(w, RPC_E_SERVERFAULT);
        return true;
    }

    w.Begin(Kind::Reply);
    w.I32(hr);
    w.U16(static_cast<std::uint16_t>(m->returned));
    for (std::size_t i = 0; i < m->args.size(); ++i) {
        const ArgDesc& a = m->args[i];
        if (!a.Returned())
            continue;
        // The object may change a returned argument's type; a type other than the declared one, or
        // a value that cannot be encoded, replaces the reply with a failure.
        if ((a.vt != VT_VARIANT && args[i].vt != a.vt) || !PutVariant(w, args[i])) {
            PutFailure(w, RPC_E_SERVER_CANTMARSHAL_DATA);
            return true;
        }
    }
    // Finish fails when the reply went over the size limit, and PutFailure then writes the short
    // failure reply in its place.
    if (!w.Finish())
        PutFailure(w, RPC_E_SERVER_CANTMARSHAL_DATA);
    return true;
}

}  // namespace orvalis::com::wire
