#pragma once
// DA notions read back from the wire: the inverse of what the toolkit's server does with them
// (opc/server/convert.h). Each inverse is derived from the server's own forward mapping, so the
// two sides cannot drift apart: a quality the server turns into a StatusCode comes back as that
// quality, a canonical type published as a DataType comes back as that VARTYPE.

#include "opc/client/opc_da.h"
#include "opc/ua/types.h"

namespace orvalis::opc::client {

// Good 192, Bad_CommunicationError 24, Uncertain 64, any other bad status 0. Statuses the
// server never sends fall to their severity (good, uncertain, bad).
WORD StatusToQuality(ua::StatusCode status);
// VT_BOOL for Boolean, VT_R8 for Double, ...; VT_EMPTY for a DataType the server does not
// publish for items (BaseDataType, structures): such an item takes any value.
VARTYPE DataTypeToVarType(const ua::NodeId& dataType);
// A UA value as a VARIANT (VT_EMPTY for Null, and for values an item cannot hold: arrays,
// structures).
void ValueFromUa(const ua::Variant& in, VARIANT* out);
// A VARIANT as the UA value the server takes; false for a VARIANT with no UA form.
bool ValueToUa(const VARIANT& in, ua::Variant* out);
// A write's per-node result as the per-item result of IOPCSyncIO::Write: S_OK; S_FALSE for
// Bad_DeviceFailure (the server took the value, the device refused it); OPC_E_BADRIGHTS,
// OPC_E_BADTYPE, OPC_E_RANGE, OPC_E_UNKNOWNITEMID for the server's refusals; E_FAIL otherwise.
HRESULT WriteStatusToResult(ua::StatusCode status);
// A StatusCode naming an item that does not exist or a failure of the call, as an HRESULT.
HRESULT StatusToResult(ua::StatusCode status);
// AccessLevel bits (CurrentRead 1, CurrentWrite 2) as OPC_READABLE | OPC_WRITEABLE.
DWORD AccessRightsOf(std::uint8_t accessLevel);
// UA DateTime (ticks since 1601) as FILETIME and as an OLE DATE.
FILETIME FileTimeOf(ua::DateTime t);
DATE OleDateOf(ua::DateTime t);

}  // namespace orvalis::opc::client
