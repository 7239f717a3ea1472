/*
 * Converts item values between the toolkit's COM VARIANTs and UA variants, and maps qualities,
 * canonical VARTYPEs, access rights and write HRESULTs to UA status codes, DataType nodes and
 * access levels. Reads pass through SetItemValue, which turns the quality into a status and
 * converts the value with ToUa only when that status is not bad. Writes pass through ToItemValue,
 * which converts with FromUa, accepts the value only if its UA type widens exactly into the item's
 * DataType from DataTypeOf, and then lets ChangeType produce the canonical VARTYPE. ToUa reads
 * one-dimensional SAFEARRAYs, while FromUa refuses every array.
 */
#include "opc/server/convert.h"

#include <cmath>

#include "opc/ua/status.h"
#include "platform/com/safearray.h"

namespace orvalis::opc::server {

namespace {
// 100-nanosecond ticks in one day: 86400 seconds times 10^7.
constexpr double kTicksPerDay = 864000000000.0;
constexpr std::int64_t kOleEpochTicks = 94353120000000000LL;  // 1899-12-30 in ticks since 1601

// An OLE date counts days, with the fraction as the time of day; the product is rounded to the
// nearest tick. Example: 1.5 gives the epoch plus 1296000000000 ticks.
std::int64_t DateToTicks(double date) {
    return kOleEpochTicks + static_cast<std::int64_t>(std::llround(date * kTicksPerDay));
}
// The inverse of DateToTicks, without rounding.
double TicksToDate(std::int64_t ticks) {
    return static_cast<double>(ticks - kOleEpochTicks) / kTicksPerDay;
}

// The variant becomes a scalar of type t, its number to be set by the caller. Done in place:
// an item's value is converted for every value of every read, and the variant is most often
// empty already.
template <class Field>
void Scalar(ua::Variant& out, ua::BuiltinType t, Field ua::Variant::*field, Field value) {
    out.type = t;
    out.isArray = false;
    out.i = 0;
    out.*field = value;
    // The string is cleared only when non-empty and the box reset only when set, so an
    // already-empty variant costs no extra work; clear keeps the string's capacity for reuse.
    if (!out.s.empty())
        out.s.clear();
    if (out.box)
        out.box.reset();
}

// vt is compared whole, so any value carrying array or by-reference flags falls to default and
// returns false.
bool ScalarToUa(VARTYPE vt, const VARIANT& v, ua::Variant& out) {
    using B = ua::BuiltinType;
    using V = ua::Variant;
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            Scalar(out, B::Null, &V::i, std::int64_t{0});
            return true;
        case VT_BOOL:
            // Any non-zero VARIANT_BOOL counts as true.
            Scalar(out, B::Boolean, &V::b, v.boolVal != VARIANT_FALSE);
            return true;
        case VT_I1:
            Scalar(out, B::SByte, &V::i, std::int64_t{v.cVal});
            return true;
        case VT_UI1:
            Scalar(out, B::Byte, &V::u, std::uint64_t{v.bVal});
            return true;
        case VT_I2:
            Scalar(out, B::Int16, &V::i, std::int64_t{v.iVal});
            return true;
        case VT_UI2:
            Scalar(out, B::UInt16, &V::u, std::uint64_t{v.uiVal});
            return true;
        case VT_I4:
        case VT_INT:
            Scalar(out, B::Int32, &V::i, std::int64_t{v.lVal});
            return true;
        // An SCODE becomes a plain Int32, matching DataTypeOf.
        case VT_ERROR:
            Scalar(out, B::Int32, &V::i, std::int64_t{v.scode});
            return true;
        case VT_UI4:
        case VT_UINT:
            Scalar(out, B::UInt32, &V::u, std::uint64_t{v.ulVal});
            return true;
        case VT_I8:
            Scalar(out, B::Int64, &V::i, std::int64_t{v.llVal});
            return true;
        case VT_UI8:
            Scalar(out, B::UInt64, &V::u, std::uint64_t{v.ullVal});
            return true;
        case VT_R4:
            Scalar(out, B::Float, &V::f, v.fltVal);
            return true;
        case VT_R8:
            Scalar(out, B::Double, &V::d, v.dblVal);
            return true;
        case VT_CY:
            // Currency is a fixed-point integer scaled by 10000: 12345 becomes 1.2345.
            Scalar(out, B::Double, &V::d, static_cast<double>(v.cyVal.int64) / 10000.0);
            return true;
        case VT_DATE:
            Scalar(out, B::DateTime, &V::i, DateToTicks(v.date));
            return true;
        // The scalar is set up with i zero, and then the text is copied into s.
        case VT_BSTR:
            Scalar(out, B::String, &V::i, std::int64_t{0});
            out.s.assign(BstrView(v.bstrVal));
            return true;
        default:
            return false;
    }
}
}  // namespace

bool ToUa(const VARIANT& in, ua::Variant& out) {
    // By-reference values are not followed; out is reset to Null.
    if (in.vt & VT_BYREF) {
        out = ua::Variant();
        return false;
    }
    if (!(in.vt & VT_ARRAY)) {
        if (ScalarToUa(in.vt, in, out))
            return true;
        out = ua::Variant();
        return false;
    }
    SAFEARRAY* sa = in.parray;
    // The element type is the array's vt without its array flag.
    VARTYPE elementType = in.vt & VT_TYPEMASK;
    // If the bounds cannot be read, hi stays -1. An empty array has its upper bound below its
    // lower bound, so the loop never runs.
    LONG lo = 0, hi = -1;
    if (!sa || FAILED(SafeArrayGetLBound(sa, 1, &lo)) || FAILED(SafeArrayGetUBound(sa, 1, &hi))) {
        out = ua::Variant();
        return false;
    }
    std::vector<ua::Variant> elements;
    // Arrays of VARIANTs keep the Variant element type; other arrays take the type that ScalarToUa
    // gave their elements.
    ua::BuiltinType type = ua::BuiltinType::Variant;
    for (LONG i = lo; i <= hi; ++i) {
        Variant element;
        if (elementType == VT_VARIANT) {
            if (FAILED(SafeArrayGetElement(sa, &i, static_cast<VARIANT*>(&element))))
                return false;
        } else {
            // Non-VARIANT elements are copied into the value field and tagged with the array's
            // element type, so ScalarToUa can read them as scalars.
            element.vt = elementType;
            if (FAILED(SafeArrayGetElement(sa, &i, &element.llVal))) {
                element.vt = VT_EMPTY;
                return false;
            }
        }
        ua::Variant e;
        if (!ScalarToUa(element.vt, element, e))
            return false;
        if (elementType != VT_VARIANT)
            type = e.type;
        elements.push_back(std::move(e));
    }
    out = ua::Variant::Array(type, std::move(elements));
    return true;
}

bool FromUa(const ua::Variant& in, Variant& out) {
    using B = ua::BuiltinType;
    // out is cleared first, so a Null input leaves it VT_EMPTY and returns true.
    out.Clear();
    if (in.isArray)
        return false;
    switch (in.type) {
        case B::Null:
            return true;
        case B::Boolean:
            out.vt = VT_BOOL;
            out.boolVal = in.b ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        case B::SByte:
            out.vt = VT_I1;
            // Narrowing casts keep only the low bits; ToItemValue relies on its type check to keep
            // values in range.
            out.cVal = static_cast<std::int8_t>(in.i);
            return true;
        case B::Byte:
            out.vt = VT_UI1;
            out.bVal = static_cast<std::uint8_t>(in.u);
            return true;
        case B::Int16:
            out.vt = VT_I2;
            out.iVal = static_cast<std::int16_t>(in.i);
            return true;
        case B::UInt16:
            out.vt = VT_UI2;
            out.uiVal = static_cast<std::uint16_t>(in.u);
            return true;
        case B::Int32:
            out.vt = VT_I4;
            out.lVal = static_cast<std::int32_t>(in.i);
            return true;
        case B::UInt32:
            out.vt = VT_UI4;
            out.ulVal = static_cast<std::uint32_t>(in.u);
            return true;
        case B::Int64:
            out.vt = VT_I8;
            out.llVal = in.i;
            return true;
        case B::UInt64:
            out.vt = VT_UI8;
            out.ullVal = in.u;
            return true;
        case B::Float:
            out.vt = VT_R4;
            out.fltVal = in.f;
            return true;
        case B::Double:
            out.vt = VT_R8;
            out.dblVal = in.d;
            return true;
        case B::DateTime:
            out.vt = VT_DATE;
            out.date = TicksToDate(in.i);
            return true;
        case B::String:
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocStringView(in.s);
            return true;
        default:
            return false;
    }
}

ua::StatusCode ToItemValue(const ua::Variant& in, VARTYPE canonical, Variant& out) {
    using B = ua::BuiltinType;
    // Null and unsupported types, and all arrays, are refused.
    if (!FromUa(in, out) || out.vt == VT_EMPTY)
        return ua::status::BadTypeMismatch;
    const std::uint32_t target = DataTypeOf(canonical).numeric;
    // 24 is what DataTypeOf returns for types it does not map.
    if (target == 24)
        return ua::status::Good;  // an item without a fixed type takes the value as it came
    // For each written type, the item types that hold every one of its values.
    auto bit = [](B t) { return 1u << static_cast<unsigned>(t); };
    // The mask is indexed by BuiltinType values and tested with the item's DataType id. A type
    // always fits its own DataType.
    std::uint32_t into = bit(in.type);
    switch (in.type) {
        case B::SByte:
            into |= bit(B::Int16) | bit(B::Int32) | bit(B::Int64) | bit(B::Float) | bit(B::Double);
            break;
        case B::Byte:
            // Example: a Byte written to a VT_R8 item passes because its set lists Double, and
            // ChangeType then widens VT_UI1 to VT_R8.
            into |= bit(B::Int16) | bit(B::UInt16) | bit(B::Int32) | bit(B::UInt32) | bit(B::Int64) |
                    bit(B::UInt64) | bit(B::Float) | bit(B::Double);
            break;
        case B::Int16:
            into |= bit(B::Int32) | bit(B::Int64) | bit(B::Float) | bit(B::Double);
            break;
        case B::UInt16:
            into |= bit(B::Int32) | bit(B::UInt32) | bit(B::Int64) | bit(B::UInt64) | bit(B::Float) |
                    bit(B::Double);
            break;
        case B::Int32:
            // Int32 does not list Float, because a Float cannot hold every 32-bit integer exactly.
            into |= bit(B::Int64) | bit(B::Double);
            break;
        case B::UInt32:
            into |= bit(B::Int64) | bit(B::UInt64) | bit(B::Double);
            break;
        case B::Float:
            into |= bit(B::Double);
            break;
        default:
            break;
    }
    if (!(into & (1u << target)))
        return ua::status::BadTypeMismatch;
    // ChangeType runs only when the vt differs, with the invariant locale so the result does not
    // depend on regional settings.
    if (out.vt != canonical && FAILED(out.ChangeType(canonical, LOCALE_INVARIANT)))
        return ua::status::BadTypeMismatch;
    return ua::status::Good;
}

ua::StatusCode QualityToStatus(WORD quality) {
    // The two top bits are the quality class, so good qualities with any substatus or limit bits
    // map to Good.
    if ((quality & 0xC0) == 0xC0)
        return ua::status::Good;
    // The 0xFC mask drops the two limit bits, so a communication failure with limits set still
    // matches.
    if ((quality & 0xFC) == OPC_QUALITY_COMM_FAILURE)
        return ua::status::BadCommunicationError;
    if ((quality & 0xFC) == OPC_QUALITY_WAITING_FOR_INITIAL_DATA)
        return ua::status::BadWaitingForInitialData;
    // The class bits equal to 0x40 cover qualities 64 to 127.
    if ((quality & 0xC0) == 0x40)
        return 0x40000000;  // Uncertain
    return ua::status::Bad;
}

void SetItemValue(ua::DataValue& d, const VARIANT& value, WORD quality) {
    d.SetStatus(QualityToStatus(quality));
    // A bad status leaves value and hasValue as they were. Uncertain values are still converted,
    // and a VARIANT that ToUa cannot convert is sent as Null with hasValue set.
    if (ua::status::IsBad(d.status))
        return;
    ToUa(value, d.value);
    d.hasValue = true;
}

ua::NodeId DataTypeOf(VARTYPE vt) {
    std::uint32_t id = 24;  // BaseDataType
    // The array flag is masked off, so an array type maps to its element's DataType. VT_CY maps to
    // Double and VT_ERROR to Int32, matching ScalarToUa.
    switch (vt & VT_TYPEMASK) {
        case VT_BOOL:
            id = 1;
            break;
        case VT_I1:
            id = 2;
            break;
        case VT_UI1:
            id = 3;
            break;
        case VT_I2:
            id = 4;
            break;
        case VT_UI2:
            id = 5;
            break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            id = 6;
            break;
        case VT_UI4:
        case VT_UINT:
            id = 7;
            break;
        case VT_I8:
            id = 8;
            break;
        case VT_UI8:
            id = 9;
            break;
        case VT_R4:
            id = 10;
            break;
        case VT_R8:
        case VT_CY:
            id = 11;
            break;
        case VT_BSTR:
            id = 12;
            break;
        case VT_DATE:
            id = 13;
            break;
        default:
            break;
    }
    return ua::NodeId(0, id);
}

std::uint8_t AccessLevelOf(DWORD rights) {
    // Readable sets bit 1 and writeable sets bit 2; both give 3.
    return static_cast<std::uint8_t>(((rights & OPC_READABLE) ? 1 : 0) | ((rights & OPC_WRITEABLE) ? 2 : 0));
}

ua::StatusCode WriteOutcomeToStatus(WORD quality) {
    // Only the good class counts; an uncertain quality after a write is Bad_DeviceFailure too.
    return (quality & 0xC0) == OPC_QUALITY_GOOD ? ua::status::Good : ua::status::BadDeviceFailure;
}

ua::StatusCode WriteResultToStatus(HRESULT hr) {
    if (hr == S_OK)
        return ua::status::Good;
    switch (hr) {
        case OPC_E_BADRIGHTS:
            return ua::status::BadNotWritable;
        case OPC_E_BADTYPE:
        case DISP_E_TYPEMISMATCH:
            return ua::status::BadTypeMismatch;
        case OPC_E_RANGE:
        case DISP_E_OVERFLOW:
            return ua::status::BadOutOfRange;
        case OPC_E_UNKNOWNITEMID:
        case OPC_E_INVALIDHANDLE:
            return ua::status::BadNodeIdUnknown;
        default:
            // The device refused the value (the callback's per-item failure).
            return ua::status::BadDeviceFailure;
    }
}

}  // namespace orvalis::opc::server
