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
// A written UA value as the VARIANT an item of the canonical type takes: Good, or
// Bad_TypeMismatch unless the value has the item's DataType or one that the item's type holds
// exactly (an Int32 into a Double, an Int16 into an Int32). Values that would be rounded, cut or
// parsed (a Double into an Int32, a String into a Double) are refused rather than converted, so what
// reaches the device is exactly what the client sent.
ua::StatusCode ToItemValue(const ua::Variant& in, VARTYPE canonical, Variant& out);
// 192 (good) is Good, 24 (communication failure) Bad_CommunicationError, 64 to 127 Uncertain,
// anything else bad.
ua::StatusCode QualityToStatus(WORD quality);
// An item's value as clients get it: with its status, and without the value when the status is
// bad, since the last value a device gave is not its value now.
void SetItemValue(ua::DataValue& d, const VARIANT& value, WORD quality);
ua::NodeId DataTypeOf(VARTYPE vt);
std::uint8_t AccessLevelOf(DWORD rights);
// A callback's per-item write result as a StatusCode. A failure the callback does not name (its
// S_FALSE) is the device's: Bad_DeviceFailure.
ua::StatusCode WriteResultToStatus(HRESULT hr);
// The outcome of WriteItem, the item's quality afterwards, as a StatusCode: Good, or
// Bad_DeviceFailure whether the device refused the value (quality bad) or did not answer
// (communication failure). Write's per-item result cannot tell those two apart, and one write
// gets the same answer whether it came alone or with other nodes.
ua::StatusCode WriteOutcomeToStatus(WORD quality);

}  // namespace orvalis::opc::server
