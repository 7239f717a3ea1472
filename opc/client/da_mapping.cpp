/*
 * Inverts the server's conversions by probing them. Each known quality and write result is fed
 * through the server's forward function, and the StatusCode that comes out is compared on its top
 * 16 bits. DataType ids are looked up in a table built once from the canonical VARTYPEs. A status
 * that matches nothing falls back to its severity bits, and DateTime ticks are converted
 * arithmetically.
 */
#include "opc/client/da_mapping.h"

#include <array>

#include "opc/server/convert.h"
#include "opc/ua/status.h"

namespace orvalis::opc::client {

namespace {

// These are the qualities probed in this order; the first one whose StatusCode matches wins.
constexpr std::array<WORD, 5> kQualities{OPC_QUALITY_GOOD, OPC_QUALITY_COMM_FAILURE,
                                         OPC_QUALITY_WAITING_FOR_INITIAL_DATA, OPC_QUALITY_UNCERTAIN,
                                         OPC_QUALITY_BAD};
constexpr std::array<VARTYPE, 13> kCanonicalTypes{VT_BOOL, VT_I1,  VT_UI1, VT_I2, VT_UI2,  VT_I4,  VT_UI4,
                                                  VT_I8,   VT_UI8, VT_R4,  VT_R8, VT_BSTR, VT_DATE};
constexpr std::array<HRESULT, 6> kWriteResults{S_OK,        OPC_E_BADRIGHTS,     OPC_E_BADTYPE,
                                               OPC_E_RANGE, OPC_E_UNKNOWNITEMID, S_FALSE};

// Drops the low 16 info bits, so two statuses that differ only in those bits compare equal.
constexpr std::uint32_t Code(ua::StatusCode s) {
    return s & 0xFFFF0000u;
}

// The table of the server's forward mapping of DataTypes, inverted once.
struct TypeTable {
    std::array<VARTYPE, 32> byId{};
    TypeTable() {
        for (VARTYPE vt : kCanonicalTypes) {
            ua::NodeId id = server::DataTypeOf(vt);
            // Ids of 32 or more are left out. The first VARTYPE in kCanonicalTypes wins when two
            // share a DataType, so a later entry never overwrites an earlier one.
            if (id.numeric < byId.size() && byId[id.numeric] == VT_EMPTY)
                byId[id.numeric] = vt;
        }
    }
};

}  // namespace

WORD StatusToQuality(ua::StatusCode status) {
    for (WORD q : kQualities)
        if (Code(server::QualityToStatus(q)) == Code(status))
            return q;
    // The top two bits are the UA severity: 00 is good, 01 uncertain, and 10 or 11 bad.
    switch (status >> 30) {
        case 0:
            return OPC_QUALITY_GOOD;
        case 1:
            return OPC_QUALITY_UNCERTAIN;
        default:
            return OPC_QUALITY_BAD;
    }
}

VARTYPE DataTypeToVarType(const ua::NodeId& dataType) {
    // Built once, on first use, as a thread-safe function-local static.
    static const TypeTable table;
    // Only numeric ids in namespace 0 below 32 are looked up. Anything else, and any slot the
    // table never filled, gives VT_EMPTY.
    if (dataType.ns != 0 || dataType.type != ua::IdType::Numeric || dataType.numeric >= table.byId.size())
        return VT_EMPTY;
    return table.byId[dataType.numeric];
}

void ValueFromUa(const ua::Variant& in, VARIANT* out) {
    Variant v;
    // A failed conversion leaves an empty VARIANT rather than a partly converted one, and Detach
    // then passes the result into out.
    if (!server::FromUa(in, v))
        v.Clear();
    v.Detach(out);
}

bool ValueToUa(const VARIANT& in, ua::Variant* out) {
    return server::ToUa(in, *out);
}

HRESULT WriteStatusToResult(ua::StatusCode status) {
    // Write results are matched first, so a status the server makes from one of them (S_FALSE
    // included) comes back as that same result.
    for (HRESULT hr : kWriteResults)
        if (Code(server::WriteResultToStatus(hr)) == Code(status))
            return hr;
    // A good or uncertain status that matches no write result counts as success.
    if (!ua::status::IsBad(status))
        return S_OK;
    return StatusToResult(status);
}

HRESULT StatusToResult(ua::StatusCode status) {
    switch (Code(status)) {
        case 0:
            return S_OK;
        case ua::status::BadNodeIdUnknown:
        case ua::status::BadNodeIdInvalid:
            return OPC_E_UNKNOWNITEMID;
        case ua::status::BadAttributeIdInvalid:
            return OPC_E_INVALIDITEMID;
        case ua::status::BadNotWritable:
            return OPC_E_BADRIGHTS;
        case ua::status::BadNotReadable:
            return OPC_E_BADRIGHTS;
        case ua::status::BadTypeMismatch:
            return OPC_E_BADTYPE;
        case ua::status::BadOutOfRange:
            return OPC_E_RANGE;
        case 0x801F0000:  // Bad_UserAccessDenied
            return E_ACCESSDENIED;
        default:
            return ua::status::IsBad(status) ? E_FAIL : S_OK;
    }
}

DWORD AccessRightsOf(std::uint8_t accessLevel) {
    // Only the low two bits count: accessLevel 3 gives both rights, 2 only OPC_WRITEABLE, and 0
    // none.
    return ((accessLevel & 1) ? OPC_READABLE : 0) | ((accessLevel & 2) ? OPC_WRITEABLE : 0);
}

FILETIME FileTimeOf(ua::DateTime t) {
    return TicksToFileTime(t);
}

DATE OleDateOf(ua::DateTime t) {
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr std::int64_t kOleEpochTicks = 94353120000000000LL;  // 1899-12-30
    // The difference in ticks is divided into days. A time one and a half days after the OLE epoch
    // gives 1.5, and a time before the epoch gives a negative DATE.
    return static_cast<double>(t - kOleEpochTicks) / kTicksPerDay;
}

}  // namespace orvalis::opc::client
