/*
 * Implements the VARIANT functions: lifetime (init, clear, copy) and type conversion under a
 * locale. Deref turns a by-reference VARIANT into a view that owns nothing, CopyValue makes an
 * owning deep copy, and Commit clears the destination and moves the finished value into it.
 * VariantChangeTypeEx validates both type codes, dereferences the source and hands the view to
 * Convert. Convert either handles the pair directly (copy, null, interfaces, error codes, text,
 * bool or date names) or reads the source into a Number and narrows it to an integer, bool,
 * currency or real target. Every public entry builds its result in a temporary before Commit, so a
 * failed conversion or copy leaves dest as it was.
 */
#include "platform/com/variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/com/ole_locale.h"
#include "platform/com/ole_text.h"
#include "platform/com/safearray.h"

using orvalis::com::Decimal;

namespace {

// Types a VARIANT may hold by value.
bool IsValueType(VARTYPE t) {
    // Every kind listed here except VT_EMPTY and VT_NULL carries a payload in the union; the three
    // checks below narrow this list for arrays and references.
    switch (t) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_BOOL:
        case VT_ERROR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return true;
        default:
            return false;
    }
}

bool IsArrayElementType(VARTYPE t) {
    // Array elements may be VARIANT or any payload kind except interfaces; an element can't be
    // empty or null.
    return t == VT_VARIANT ||
           (IsValueType(t) && t != VT_EMPTY && t != VT_NULL && t != VT_UNKNOWN && t != VT_DISPATCH);
}

bool IsValidVt(VARTYPE vt) {
    // Any bit outside the type mask, VT_ARRAY and VT_BYREF makes the code invalid. VT_ARRAY |
    // VT_BYREF passes when the base is a valid element type, because the array test runs first.
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_ARRAY)
        return IsArrayElementType(base);
    if (vt & VT_BYREF)
        return base == VT_VARIANT || (IsValueType(base) && base != VT_EMPTY && base != VT_NULL);
    return IsValueType(base);
}

// The value a VT_BYREF VARIANT points at, as a VARIANT that owns nothing.
HRESULT Deref(const VARIANT& src, VARIANT* view) {
    // A plain value is copied bit for bit; the caller must not free the view, since the source
    // still owns its BSTR, array or interface.
    if (!(src.vt & VT_BYREF)) {
        *view = src;
        return S_OK;
    }
    if (!src.byref)
        return E_POINTER;
    // Removing only VT_BYREF keeps VT_ARRAY, so a referenced array becomes a plain array view of
    // the same SAFEARRAY.
    const VARTYPE base = src.vt & ~VT_BYREF;
    VariantInit(view);
    view->vt = base;
    if (base & VT_ARRAY) {
        view->parray = *src.pparray;
        return S_OK;
    }
    switch (base) {
        case VT_I1:
            view->cVal = *src.pcVal;
            break;
        case VT_UI1:
            view->bVal = *src.pbVal;
            break;
        case VT_I2:
            view->iVal = *src.piVal;
            break;
        case VT_UI2:
            view->uiVal = *src.puiVal;
            break;
        case VT_I4:
        case VT_INT:
        // VT_ERROR shares the 32-bit signed slot with VT_I4 and VT_INT.
        case VT_ERROR:
            view->lVal = *src.plVal;
            break;
        case VT_UI4:
        case VT_UINT:
            view->ulVal = *src.pulVal;
            break;
        case VT_I8:
            view->llVal = *src.pllVal;
            break;
        case VT_UI8:
            view->ullVal = *src.pullVal;
            break;
        case VT_R4:
            view->fltVal = *src.pfltVal;
            break;
        case VT_R8:
            view->dblVal = *src.pdblVal;
            break;
        case VT_CY:
            view->cyVal = *src.pcyVal;
            break;
        case VT_DATE:
            view->date = *src.pdate;
            break;
        case VT_BSTR:
            view->bstrVal = *src.pbstrVal;
            break;
        case VT_BOOL:
            view->boolVal = *src.pboolVal;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // The interface pointer is read without AddRef; CopyValue takes the reference when an
            // owning copy is made.
            view->punkVal = *static_cast<IUnknown**>(src.byref);
            break;
        case VT_VARIANT: {
            const VARIANT& inner = *src.pvarVal;
            // One level of indirection only, as OLE allows.
            if (inner.vt == (VT_BYREF | VT_VARIANT) || !IsValidVt(inner.vt))
                return E_INVALIDARG;
            // The inner VARIANT may still be a reference to a plain value, which this call
            // resolves.
            return Deref(inner, view);
        }
        default:
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// Deep copy of src into out, which owns nothing yet.
HRESULT CopyValue(const VARIANT& src, VARIANT* out) {
    *out = src;
    // The whole union has already been copied; from here on, only kinds that own something need
    // work. A reference owns nothing, so its pointer alone is enough.
    if (src.vt & VT_BYREF)
        return S_OK;
    if (src.vt & VT_ARRAY) {
        HRESULT hr = SafeArrayCopy(src.parray, &out->parray);
        if (FAILED(hr))
            VariantInit(out);
        return hr;
    }
    switch (src.vt) {
        case VT_BSTR:
            if (src.bstrVal) {
                // Copying by length keeps embedded zero characters; a null BSTR stays null.
                out->bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
                if (!out->bstrVal) {
                    VariantInit(out);
                    return E_OUTOFMEMORY;
                }
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (src.punkVal)
                src.punkVal->AddRef();
            break;
        default:
            break;
    }
    return S_OK;
}

// Puts the finished value into dest, releasing what dest held.
HRESULT Commit(VARIANT* dest, VARIANT* value) {
    // A failed clear returns before dest is reset, so dest stays as it was and only the new value
    // is freed.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(value);
        return hr;
    }
    *dest = *value;
    return S_OK;
}

// ---- conversions ----

// A source value read for a numeric, currency or date target.
struct Number {
    // Only the fields for the chosen kind are set: i for Signed and Currency (in ten-thousandths),
    // u for Unsigned, d for Real, text for Text.
    enum Kind { Signed, Unsigned, Real, Currency, Text } kind = Signed;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    Decimal text;
    // Marks a VT_BOOL source, whose true is -1, so ToInteger can give all bits set in an unsigned
    // target.
    bool fromBool = false;
};

HRESULT ReadNumber(const VARIANT& s, LCID lcid, Number* n) {
    switch (s.vt) {
        case VT_EMPTY:
            // An empty source reads as signed zero, from the defaults of a fresh Number.
            n->kind = Number::Signed;
            return S_OK;
        case VT_I1:
            n->kind = Number::Signed, n->i = s.cVal;
            return S_OK;
        case VT_I2:
            n->kind = Number::Signed, n->i = s.iVal;
            return S_OK;
        case VT_I4:
        case VT_INT:
            n->kind = Number::Signed, n->i = s.lVal;
            return S_OK;
        case VT_I8:
            n->kind = Number::Signed, n->i = s.llVal;
            return S_OK;
        case VT_BOOL:
            n->kind = Number::Signed, n->i = s.boolVal, n->fromBool = true;
            return S_OK;
        case VT_UI1:
            n->kind = Number::Unsigned, n->u = s.bVal;
            return S_OK;
        case VT_UI2:
            n->kind = Number::Unsigned, n->u = s.uiVal;
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            n->kind = Number::Unsigned, n->u = s.ulVal;
            return S_OK;
        case VT_UI8:
            n->kind = Number::Unsigned, n->u = s.ullVal;
            return S_OK;
        case VT_R4:
            n->kind = Number::Real, n->d = s.fltVal;
            return S_OK;
        case VT_R8:
            n->kind = Number::Real, n->d = s.dblVal;
            return S_OK;
        case VT_DATE:
            // A date is read as its day count with the time as fraction, so numeric targets see
            // e.g. 1.5 for noon of day 1.
            n->kind = Number::Real, n->d = s.date;
            return S_OK;
        case VT_CY:
            n->kind = Number::Currency, n->i = s.cyVal.int64;
            return S_OK;
        case VT_BSTR:
            n->kind = Number::Text;
            // The text is parsed with the locale's number format, so the decimal separator follows
            // lcid.
            if (!orvalis::com::ParseNumber(BstrView(s.bstrVal), orvalis::com::NumberFormatFor(lcid),
                                           &n->text)) {
                return DISP_E_TYPEMISMATCH;
            }
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

struct IntegerRange {
    bool isSigned;
    int bits;
};

IntegerRange RangeOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
            return {true, 8};
        case VT_UI1:
            return {false, 8};
        case VT_I2:
            return {true, 16};
        case VT_UI2:
            return {false, 16};
        case VT_I4:
        case VT_INT:
            return {true, 32};
        case VT_UI4:
        case VT_UINT:
            return {false, 32};
        case VT_I8:
            return {true, 64};
        default:
            // Only VT_UI8 reaches the default among integer types, since callers first check
            // IsIntegerType.
            return {false, 64};
    }
}

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return true;
        default:
            return false;
    }
}

std::uint64_t Magnitude(std::int64_t v) {
    // Subtracting in unsigned arithmetic avoids signed overflow: INT64_MIN gives 2^63.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// 2^63 and 2^64 are exactly representable as doubles, so the range tests against them are exact.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// The value as the target's two's-complement bits, or DISP_E_OVERFLOW.
HRESULT ToInteger(const Number& n, VARTYPE to, std::uint64_t* out) {
    const IntegerRange r = RangeOf(to);
    // The mask keeps the target's low bits: 0xFF for 8 bits, all ones for 64, where a shift by 64
    // would be undefined.
    const std::uint64_t mask = r.bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << r.bits) - 1;
    bool negative = false;
    std::uint64_t mag = 0;
    switch (n.kind) {
        case Number::Signed:
            if (n.fromBool && !r.isSigned) {
                // True is all bits set in an unsigned target (255 for VT_UI1), as OLE gives it.
                *out = static_cast<std::uint64_t>(n.i) & mask;
                return S_OK;
            }
            negative = n.i < 0, mag = Magnitude(n.i);
            break;
        case Number::Unsigned:
            mag = n.u;
            break;
        case Number::Real: {
            double rounded = orvalis::com::RoundHalfEven(n.d);
            // The negated comparison also sends NaN to overflow. Negative values that fit pass
            // here and are caught by the sign check for unsigned targets.
            if (!(rounded >= -kTwoPow63 && rounded < kTwoPow64))
                return DISP_E_OVERFLOW;
            negative = rounded < 0, mag = static_cast<std::uint64_t>(std::fabs(rounded));
            break;
        }
        case Number::Currency: {
            std::uint64_t m = Magnitude(n.i);
            // Currency is rounded half to even: 25000 (2.5) gives 2, 35000 gives 4, and -15000
            // gives magnitude 2 with the sign set, so -2.
            mag = m / 10000;
            std::uint64_t rest = m % 10000;
            if (rest > 5000 || (rest == 5000 && (mag & 1u)))
                ++mag;
            negative = n.i < 0;
            break;
        }
        case Number::Text:
            if (!orvalis::com::DecimalToInteger(n.text, 0, &negative, &mag))
                return DISP_E_OVERFLOW;
            break;
    }
    if (mag == 0)
        negative = false;
    if (r.isSigned) {
        const std::uint64_t limit = std::uint64_t{1} << (r.bits - 1);  // magnitude of the minimum
        // For VT_I1 the limit is 128: -128 passes with magnitude 128, but +128 overflows.
        if (negative ? mag > limit : mag >= limit)
            return DISP_E_OVERFLOW;
        *out = (negative ? 0 - mag : mag) & mask;
    } else {
        // Any negative value overflows an unsigned target, as does 256 for VT_UI1 (mask 255).
        if (negative || mag > mask)
            return DISP_E_OVERFLOW;
        *out = mag;
    }
    return S_OK;
}

void StoreInteger(VARTYPE to, std::uint64_t bits, VARIANT* out) {
    // The casts truncate to the slot's width; ToInteger has already checked the value fits.
    out->vt = to;
    switch (to) {
        case VT_I1:
            out->cVal = static_cast<std::int8_t>(bits);
            break;
        case VT_UI1:
            out->bVal = static_cast<std::uint8_t>(bits);
            break;
        case VT_I2:
            out->iVal = static_cast<std::int16_t>(bits);
            break;
        case VT_UI2:
            out->uiVal = static_cast<std::uint16_t>(bits);
            break;
        case VT_I4:
        case VT_INT:
            out->lVal = static_cast<std::int32_t>(bits);
            break;
        case VT_UI4:
        case VT_UINT:
            out->ulVal = static_cast<std::uint32_t>(bits);
            break;
        case VT_I8:
            out->llVal = static_cast<std::int64_t>(bits);
            break;
        default:
            out->ullVal = bits;
            break;
    }
}

HRESULT ToDouble(const Number& n, double* out) {
    switch (n.kind) {
        case Number::Signed:
            *out = static_cast<double>(n.i);
            return S_OK;
        case Number::Unsigned:
            *out = static_cast<double>(n.u);
            return S_OK;
        case Number::Real:
            *out = n.d;
            return S_OK;
        case Number::Currency:
            *out = static_cast<double>(n.i) / 10000.0;
            return S_OK;
        case Number::Text:
            return orvalis::com::DecimalToDouble(n.text, out) ? S_OK : DISP_E_OVERFLOW;
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToCurrency(const Number& n, std::int64_t* out) {
    // kMax is the largest whole amount that can be scaled by 10000 without leaving the 64-bit
    // range; values past it overflow rather than wrap.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10000;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / 10000;
    switch (n.kind) {
        case Number::Signed:
            if (n.i > kMax || n.i < kMin)
                return DISP_E_OVERFLOW;
            *out = n.i * 10000;
            return S_OK;
        case Number::Unsigned:
            if (n.u > static_cast<std::uint64_t>(kMax))
                return DISP_E_OVERFLOW;
            *out = static_cast<std::int64_t>(n.u) * 10000;
            return S_OK;
        case Number::Real: {
            // Scaling before rounding keeps four decimal places: 1.23456 becomes 12345.6, which
            // rounds to 12346.
            double scaled = orvalis::com::RoundHalfEven(n.d * 10000.0);
            if (!(scaled >= -kTwoPow63 && scaled < kTwoPow63))
                return DISP_E_OVERFLOW;
            *out = static_cast<std::int64_t>(scaled);
            return S_OK;
        }
        case Number::Currency:
            *out = n.i;
            return S_OK;
        case Number::Text: {
            bool negative = false;
            std::uint64_t mag = 0;
            if (!orvalis::com::DecimalToInteger(n.text, 4, &negative, &mag))
                return DISP_E_OVERFLOW;
            // The magnitude, already in currency units, is range-checked like a signed 64-bit
            // target, allowing exactly 2^63 only when negative.
            const std::uint64_t limit = std::uint64_t{1} << 63;
            if (negative ? mag > limit : mag >= limit)
                return DISP_E_OVERFLOW;
            *out = static_cast<std::int64_t>(negative ? 0 - mag : mag);
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

bool IsNonZero(const Number& n) {
    switch (n.kind) {
        case Number::Signed:
        case Number::Currency:
            return n.i != 0;
        case Number::Unsigned:
            return n.u != 0;
        case Number::Real:
            return n.d != 0.0;
        case Number::Text:
            // Text counts as zero when its Decimal has no digits.
            return !n.text.digits.empty();
    }
    return false;
}

HRESULT ToText(const VARIANT& s, LCID lcid, USHORT flags, VARIANT* out) {
    std::string text;
    switch (s.vt) {
        case VT_EMPTY:
            // An empty source gives an empty string, which is still allocated as a BSTR below.
            break;
        case VT_I1:
            text = std::to_string(s.cVal);
            break;
        case VT_I2:
            text = std::to_string(s.iVal);
            break;
        case VT_I4:
        case VT_INT:
            text = std::to_string(s.lVal);
            break;
        case VT_I8:
            text = std::to_string(s.llVal);
            break;
        case VT_UI1:
            text = std::to_string(s.bVal);
            break;
        case VT_UI2:
            text = std::to_string(s.uiVal);
            break;
        case VT_UI4:
        case VT_UINT:
            text = std::to_string(s.ulVal);
            break;
        case VT_UI8:
            text = std::to_string(s.ullVal);
            break;
        // OLE prints reals with the digits their precision carries: 7 for VT_R4, 15 for VT_R8.
        case VT_R4:
            text = orvalis::com::FormatReal(s.fltVal, 7, orvalis::com::NumberFormatFor(lcid));
            break;
        case VT_R8:
            text = orvalis::com::FormatReal(s.dblVal, 15, orvalis::com::NumberFormatFor(lcid));
            break;
        case VT_CY:
            text = orvalis::com::FormatCurrency(s.cyVal.int64, orvalis::com::NumberFormatFor(lcid));
            break;
        case VT_DATE:
            if (!orvalis::com::FormatDate(s.date, orvalis::com::DateFormatFor(lcid), &text))
                return DISP_E_OVERFLOW;
            break;
        case VT_BOOL:
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
                // Both bool flags give the same English names here; without them true prints as
                // -1, its numeric value.
                text = s.boolVal ? "True" : "False";
            } else {
                text = s.boolVal ? "-1" : "0";
            }
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    BSTR b = SysAllocStringView(text);
    if (!b)
        return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

// src holds a value (no VT_BYREF); out is empty and receives the converted value.
HRESULT Convert(const VARIANT& s, VARTYPE to, LCID lcid, USHORT flags, VARIANT* out) {
    // Equal types need no conversion, only an owning copy, so arrays reach here too.
    if (s.vt == to)
        return CopyValue(s, out);
    if (to == VT_EMPTY)
        return S_OK;
    if (to == VT_NULL) {
        if (s.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        out->vt = VT_NULL;
        return S_OK;
    }
    // Arrays convert only to their own type, handled by the copy above, and NULL only to EMPTY or
    // NULL.
    if (s.vt == VT_NULL || (s.vt & VT_ARRAY) || (to & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;

    if (to == VT_UNKNOWN && s.vt == VT_DISPATCH) {
        out->vt = VT_UNKNOWN;
        if (!s.punkVal)
            return S_OK;
        void* p = nullptr;
        // QueryInterface adds the reference that out then owns; a null dispatch pointer gives a
        // null VT_UNKNOWN.
        if (FAILED(s.punkVal->QueryInterface(IID_IUnknown, &p)))
            return DISP_E_TYPEMISMATCH;
        out->punkVal = static_cast<IUnknown*>(p);
        return S_OK;
    }
    if (to == VT_UNKNOWN || to == VT_DISPATCH || s.vt == VT_UNKNOWN || s.vt == VT_DISPATCH) {
        return DISP_E_TYPEMISMATCH;
    }

    // An error code passes only to and from the 32-bit integers, bit for bit.
    auto is32 = [](VARTYPE t) { return t == VT_I4 || t == VT_UI4 || t == VT_INT || t == VT_UINT; };
    if (to == VT_ERROR || s.vt == VT_ERROR) {
        // e.g. VT_ERROR to VT_UI4 keeps the 32 bits unchanged, while VT_ERROR to VT_I2 or VT_R8 is
        // a mismatch.
        if (!(to == VT_ERROR ? is32(s.vt) : is32(to)))
            return DISP_E_TYPEMISMATCH;
        out->vt = to;
        out->lVal = s.lVal;
        return S_OK;
    }

    if (to == VT_BSTR)
        return ToText(s, lcid, flags, out);

    if (to == VT_BOOL && s.vt == VT_BSTR) {
        bool value = false;
        // If the text is not a bool name, it falls through and is read as a number, so nonzero
        // numeric text gives true.
        if (orvalis::com::ParseBoolName(BstrView(s.bstrVal), &value)) {
            out->vt = VT_BOOL;
            out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    if (to == VT_DATE && s.vt == VT_BSTR) {
        double date = 0;
        // Text to date is parsed only as a date under the locale's date format, never as a plain
        // number.
        if (!orvalis::com::ParseDate(BstrView(s.bstrVal), orvalis::com::DateFormatFor(lcid), &date)) {
            return DISP_E_TYPEMISMATCH;
        }
        out->vt = VT_DATE;
        out->date = date;
        return S_OK;
    }

    Number n;
    HRESULT hr = ReadNumber(s, lcid, &n);
    if (FAILED(hr))
        return hr;

    // Integer targets take all integer kinds, including VT_INT and VT_UINT, through one range
    // check; other targets take the switch below.
    if (IsIntegerType(to)) {
        std::uint64_t bits = 0;
        hr = ToInteger(n, to, &bits);
        if (SUCCEEDED(hr))
            StoreInteger(to, bits, out);
        return hr;
    }
    switch (to) {
        case VT_BOOL:
            out->vt = VT_BOOL;
            out->boolVal = IsNonZero(n) ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_CY: {
            std::int64_t cy = 0;
            hr = ToCurrency(n, &cy);
            if (FAILED(hr))
                return hr;
            out->vt = VT_CY;
            out->cyVal.int64 = cy;
            return S_OK;
        }
        case VT_R4:
        case VT_R8:
        case VT_DATE: {
            double d = 0;
            hr = ToDouble(n, &d);
            if (FAILED(hr))
                return hr;
            if (to == VT_R4) {
                // Only the magnitude is checked, so a value too small for a float rounds toward
                // zero instead of failing.
                if (std::fabs(d) > FLT_MAX)
                    return DISP_E_OVERFLOW;
                out->fltVal = static_cast<float>(d);
            } else if (to == VT_DATE) {
                // Both date limits are exclusive; a value on either limit overflows.
                if (!(d > orvalis::com::kDateLowerLimit && d < orvalis::com::kDateUpperLimit))
                    return DISP_E_OVERFLOW;
                out->date = d;
            } else {
                out->dblVal = d;
            }
            out->vt = to;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    // ullVal is a widest union member, so this zeroes the whole value.
    v->ullVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    // An unknown type is refused without touching the VARIANT, since what it owns can't be known.
    if (!IsValidVt(v->vt))
        return DISP_E_BADVARTYPE;
    // A reference owns nothing; only its type and pointer are reset.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr))
                return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    // Copying onto itself is a no-op, avoiding clearing the value before reading it.
    if (dest == src)
        return S_OK;
    if (!IsValidVt(src->vt))
        return DISP_E_BADVARTYPE;
    VARIANT tmp;
    // The copy is made before dest is cleared, so a failed copy leaves dest unchanged.
    HRESULT hr = CopyValue(*src, &tmp);
    if (FAILED(hr))
        return hr;
    return Commit(dest, &tmp);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (!IsValidVt(src->vt))
        return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    VARIANT view;
    // The view resolves the reference; the copy that follows takes its own BSTR, array or
    // interface reference.
    HRESULT hr = Deref(*src, &view);
    if (FAILED(hr))
        return hr;
    VARIANT tmp;
    hr = CopyValue(view, &tmp);
    if (FAILED(hr))
        return hr;
    return Commit(dest, &tmp);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) {
    if (!dest || !src)
        return E_INVALIDARG;
    // A result can't be a reference, since the conversion produces a value, not a pointer.
    if (!IsValidVt(vt) || (vt & VT_BYREF))
        return DISP_E_BADVARTYPE;
    if (!IsValidVt(src->vt))
        return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = Deref(*src, &view);
    if (FAILED(hr))
        return hr;
    // The result is built apart from dest, so that a failure leaves dest as it was and a
    // conversion in place (dest == src) reads the source before it is released.
    VARIANT result;
    VariantInit(&result);
    hr = Convert(view, vt, lcid, flags, &result);
    if (FAILED(hr)) {
        // Clearing frees anything Convert put into result before failing.
        VariantClear(&result);
        return hr;
    }
    return Commit(dest, &result);
}

HRESULT VariantToText(const VARIANT& v, std::string* out, LCID lcid) {
    if (!out)
        return E_INVALIDARG;
    VARIANT tmp;
    VariantInit(&tmp);
    // Flags 0 means a bool prints as -1 or 0.
    HRESULT hr = VariantChangeTypeEx(&tmp, &v, lcid, 0, VT_BSTR);
    if (FAILED(hr))
        return hr;
    *out = std::string(BstrView(tmp.bstrVal));
    // The text is copied out of the BSTR first, then the temporary is freed.
    VariantClear(&tmp);
    return S_OK;
}
