#pragma once
// OLE automation VARIANT: a tagged value with the VT_ codes, and the conversions between
// types that the suite relies on (VariantChangeType with the user's locale).

#include <cstdint>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;  // days since 1899-12-30, the fraction is the time of day
using LCID = std::uint32_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Currency: a 64-bit integer scaled by 10000.
struct CY {
    std::int64_t int64 = 0;
};

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAY;
struct VARIANT;

struct VARIANT {
    // Written out because CY's member initializer would otherwise delete the default
    // constructor of the union; starts as VT_EMPTY with a zero value.
    VARIANT() : ullVal(0) {}

    VARTYPE vt = VT_EMPTY;
    std::uint16_t wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
    union {
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int64_t llVal;
        std::uint64_t ullVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        float fltVal;
        double dblVal;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        // VT_BYREF forms: the value lives elsewhere and is not owned.
        std::int8_t* pcVal;
        std::uint8_t* pbVal;
        std::int16_t* piVal;
        std::uint16_t* puiVal;
        std::int32_t* plVal;
        std::uint32_t* pulVal;
        std::int64_t* pllVal;
        std::uint64_t* pullVal;
        std::int32_t* pintVal;
        std::uint32_t* puintVal;
        float* pfltVal;
        double* pdblVal;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        VARIANT_BOOL* pboolVal;
        VARIANT* pvarVal;
        SAFEARRAY** pparray;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType(Ex).
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // VT_BOOL to text as "True"/"False"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Locale ids. LOCALE_USER_DEFAULT means the user's locale from the environment
// (LC_ALL, then LC_NUMERIC/LC_TIME, then LANG); LOCALE_INVARIANT is "C".
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

void VariantInit(VARIANT* v);
// Frees what the VARIANT owns (BSTR, SAFEARRAY, interface reference) and makes it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy; dest is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// OLE conversion rules. dest may equal src (conversion in place). On failure dest is left
// unchanged and the OLE error is returned: DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

// Owns one VARIANT (like ATL's CComVariant).
class Variant : public VARIANT {
  public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& v) {
        VariantInit(this);
        VariantCopy(this, &v);
    }
    Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
    Variant(Variant&& v) noexcept {
        *static_cast<VARIANT*>(this) = v;
        v.vt = VT_EMPTY;
    }
    Variant(std::int32_t l) : Variant() {
        vt = VT_I4;
        lVal = l;
    }
    Variant(double d) : Variant() {
        vt = VT_R8;
        dblVal = d;
    }
    Variant(bool b) : Variant() {
        vt = VT_BOOL;
        boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    }
    Variant(std::string_view s) : Variant() {
        vt = VT_BSTR;
        bstrVal = SysAllocStringView(s);
    }
    Variant(const char* s) : Variant(std::string_view(s)) {}
    ~Variant() { VariantClear(this); }
    Variant& operator=(const Variant& o) {
        if (this != &o)
            VariantCopy(this, &o);
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            VariantClear(this);
            *static_cast<VARIANT*>(this) = o;
            o.vt = VT_EMPTY;
        }
        return *this;
    }
    void Clear() { VariantClear(this); }
    HRESULT ChangeType(VARTYPE type, LCID lcid = LOCALE_USER_DEFAULT) {
        return VariantChangeTypeEx(this, this, lcid, 0, type);
    }
    // Hands the value to a caller's VARIANT out parameter; this one becomes empty.
    void Detach(VARIANT* out) {
        VariantClear(out);
        *out = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
    }
};

// Text of a VARIANT under the given locale (VT_EMPTY gives ""); for logs and tests.
// Fails with the OLE error when the value has no text form.
HRESULT VariantToText(const VARIANT& v, std::string* out, LCID lcid = LOCALE_USER_DEFAULT);
