#pragma once
// The engine's error codes (lError) as OPC qualities, and the log text of each.

#include <string>
#include <string_view>

#include "opc/toolkit/tk_types.h"

namespace orvalis::server {

// 0 good; 1 to 18 (the agent's error status) and anything unknown bad; -1 (device not answering)
// bad with communication failure; -2 (not polled yet) bad, waiting for initial data.
WORD QualityFromError(LONG lError);

// The log text of an error code: the tag texts name the item, the device-down text names the
// top-level device.
std::string QualityText(LONG lError, std::string_view itemId, std::string_view topDevice);

constexpr LONG kDeviceDownError = -1;
// The engine's error of a tag that its device has not been polled for yet.
constexpr LONG kNoValueYetError = -2;

}  // namespace orvalis::server
