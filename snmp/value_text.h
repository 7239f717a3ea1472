#pragma once
// How the byte-string values of SNMP agents become the engine's texts. An OCTET STRING is either text
// (shown as it is, converted to UTF-8 from the configured code page when it is not UTF-8 already) or
// binary (MAC addresses, DateAndTime, status bytes): binary values are shown as net-snmp's tools show
// them, two hex digits per byte ("00 16 C7 02 6E C0"), so no byte is ever lost.

#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace orvalis::snmp {

// The text a user sees for an OCTET STRING. A value known to be binary (`binary`: the tag's
// configured type or its object's syntax says so) comes out in the hex form. Otherwise text keeps
// every character; one trailing zero byte after it (Windows agents end their texts with one) is
// dropped. Bytes with control characters other than tab and line breaks, that the code page cannot
// take, or that do not read as words (see value_text.cpp) are binary and come out in the hex form.
std::string OctetStringText(std::string_view bytes, bool binary = false);

// The hex form: each byte as two upper-case hex digits, separated by one space; empty for no bytes.
std::string HexText(std::string_view bytes);

// The value of an Opaque: the float or double that net-snmp agents wrap in it (its load averages),
// as VT_R4 or VT_R8; anything else in the hex form.
Variant OpaqueValue(std::string_view contents);

// The code page agent texts that are not UTF-8 are taken to be in (an iconv name): the one the device
// files use, read from the registry on first use. The engine sets it again when it starts.
std::string AgentCodePage();
void SetAgentCodePage(std::string codePage);

}  // namespace orvalis::snmp
