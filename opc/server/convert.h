#pragma once
// How the toolkit's item data appears on the wire: VARIANT values as UA variants, qualities as
// StatusCodes, canonical types as DataType nodes, access rights as AccessLevel.

#include "opc/toolkit/tk_types.h"
#include "opc/ua/types.h"

namespace orvalis::opc::server {

// False for a VARIANT with no UA counterpart (the value is then sent as Null).
bool ToUa(const VARIANT& in, ua::Variant& out);
// A written UA value as a VARIANT; false for types the items cannot hold.
bool FromUa(const ua::Variant& in, Variant& out);
// 192 (good) is Good, 24 (communication failure) Bad_CommunicationError, anything else bad.
ua::StatusCode QualityToStatus(WORD quality);
ua::NodeId DataTypeOf(VARTYPE vt);
std::uint8_t AccessLevelOf(DWORD rights);
// A callback's per-item write result as a StatusCode.
ua::StatusCode WriteResultToStatus(HRESULT hr);

}  // namespace orvalis::opc::server
