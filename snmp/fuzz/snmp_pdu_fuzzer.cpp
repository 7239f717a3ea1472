// Feeds arbitrary datagrams to the message decoder, and the same bytes to the var-bind reader and the
// object-identifier text conversion on their own, so each is driven directly as well as through a message.
// Whatever decodes must encode again and read back to the same fields. The same bytes also go through the
// conversion of agents' byte strings into texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/snmp_pdu.h"
#include "snmp/value_text.h"

using namespace orvalis::snmp;

namespace {

void roundTrip(const SnmpPdu& pdu) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = pdu.encode();
    } catch (SnmpExceptions) {
        // Long-form lengths may grow a message of 1472 bytes past the limit; nothing to compare then.
        return;
    }
    SnmpPdu again;
    try {
        again.decode(bytes.data(), bytes.size());
    } catch (SnmpExceptions) {
        __builtin_trap();
    }
    if (again.varBindCount() != pdu.varBindCount() || again.requestId != pdu.requestId ||
        again.community != pdu.community || again.type != pdu.type) {
        __builtin_trap();
    }
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(pdu.varBindCount()); ++i) {
        if (!(again.varBind(i) == pdu.varBind(i))) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SnmpPdu pdu;
    bool decoded = false;
    try {
        pdu.decode(data, size);
        decoded = true;
    } catch (SnmpExceptions) {
    }
    if (decoded) {
        // Each name's text is made on first use from contents checked while decoding: making it must not
        // fail, and it must be the contents' own text.
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(pdu.varBindCount()); ++i) {
            const std::string_view contents = pdu.varBind(i).nameContents();
            if (pdu.varBind(i).name() !=
                oidToText(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size())) {
                __builtin_trap();
            }
        }
        roundTrip(pdu);
    }
    try {
        const std::uint8_t* cursor = data;
        std::size_t remaining = size;
        VarBind varBind;
        while (remaining > 0) {
            getVarBind(cursor, remaining, varBind);
        }
    } catch (SnmpExceptions) {
    }
    try {
        if (!isValidOid(oidToText(data, size))) {
            __builtin_trap();
        }
    } catch (SnmpExceptions) {
    }
    // The request id of a reply that does not decode, and the texts agents' byte strings become.
    const auto id = SnmpPdu::peekRequestId(data, size);
    if (decoded && pdu.type != PDU_TRAP_V1 && (!id || *id != pdu.requestId)) {
        __builtin_trap();
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = OctetStringText(bytes);
    if (text.empty() != bytes.empty()) {
        __builtin_trap();
    }
    OpaqueValue(bytes);
    return 0;
}
