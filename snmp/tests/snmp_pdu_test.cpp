/*
 * Tests the SNMP message codec in both directions. SnmpPdu values are built through getRequest or
 * from hand-written BER bytes, then encoded, decoded and compared field by field or byte by byte.
 * The helpers responseOfSize, item and responseWithNames build messages of an exact size or with
 * chosen OID contents, so the decoder's size limits and name handling can be probed. decodeFailure
 * gives back the exception a decode threw. The tests expect SNMPEXC_BAD_ENCODING for malformed
 * bytes and SNMPEXC_BAD_PARAMETER for bad sizes and out-of-range indexes.
 */
#include "snmp/snmp_pdu.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"
#include "test_bytes.h"

namespace orvalis::snmp {
namespace {

using test::hex;
using test::toHex;

// Decodes bytes that must be refused and returns the SnmpExceptions value thrown, caught by value.
// If decode succeeds, the test is marked failed and a value-initialized SnmpExceptions is
// returned, so the caller's EXPECT_EQ against a real code also fails.
SnmpExceptions decodeFailure(const std::vector<std::uint8_t>& bytes) {
    SnmpPdu pdu;
    try {
        pdu.decode(bytes.data(), bytes.size());
    } catch (SnmpExceptions e) {
        return e;
    }
    ADD_FAILURE() << "decoded: " << toHex(bytes);
    return SnmpExceptions{};
}

// Builds a GetRequest with the given id and one var bind naming oid with a NULL value. Tests then
// change single fields of it to cover other cases.
SnmpPdu getRequest(std::int32_t id, const std::string& oid) {
    SnmpPdu pdu;
    pdu.version = 0;
    pdu.community = "public";
    pdu.type = PDU_GET_REQUEST;
    pdu.requestId = id;
    pdu.errorStatus = 0;
    pdu.errorIndex = 0;
    VarBind v;
    v.setName(oid);
    v.setType(TAG_NULL);
    pdu.addVarBind(v);
    return pdu;
}

// The exact encoding expected for getRequest(1001, "1.3.6.1.2.1.1.3.0").
// MalformedMessagesAreRefused patches single bytes of it at fixed offsets, so its layout must stay
// the same.
const char* const kGetRequest =
    "30 27 02 01 00 04 06 70 75 62 6C 69 63 A0 1A 02 02 03 E9 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 "
    "02 01 "
    "01 03 00 05 00";

TEST(SnmpPduCodec, GetRequestHasTheExpectedBytes) {
    // Checks the encoder byte for byte, then checks that decoding the same bytes gives back the
    // fields that were set.
    EXPECT_EQ(toHex(getRequest(1001, "1.3.6.1.2.1.1.3.0").encode()), kGetRequest);
    SnmpPdu pdu;
    const auto bytes = hex(kGetRequest);
    pdu.decode(bytes.data(), bytes.size());
    EXPECT_EQ(pdu.requestType(), PDU_GET_REQUEST);
    EXPECT_EQ(pdu.requestId, 1001);
    EXPECT_EQ(pdu.community, "public");
    ASSERT_EQ(pdu.varBindCount(), 1u);
    EXPECT_EQ(pdu.varBind(0).name(), "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(pdu.varBind(0).type(), TAG_NULL);
}

TEST(SnmpPduCodec, EveryPduTypeRoundTrips) {
    // Covers every PDU type code from PDU_GET_REQUEST through PDU_REPORT inclusive, each with the
    // same fields, so the codec must keep every field for every type.
    for (std::uint8_t type = PDU_GET_REQUEST; type <= PDU_REPORT; ++type) {
        SnmpPdu pdu = getRequest(-7, "1.3.6.1.2.1.2.2.1.10.1");
        pdu.version = 1;
        pdu.type = type;
        pdu.errorStatus = 2;
        pdu.errorIndex = 1;
        pdu.enterprise = "1.3.6.1.4.1.8072.3.2.10";
        pdu.agentAddress = {192, 168, 1, 5};
        VarBind counter;
        counter.setName("1.3.6.1.2.1.2.2.1.16.1");
        counter.setType(TAG_COUNTER64);
        // 1 << 40 is 1099511627776, above any 32-bit range, so the Counter64 must keep all its
        // bytes across the round trip.
        counter.setCounter64(1ull << 40);
        pdu.addVarBind(counter);
        const auto bytes = pdu.encode();
        SnmpPdu back;
        back.decode(bytes.data(), bytes.size());
        EXPECT_EQ(back.requestType(), type);
        EXPECT_EQ(back.version, 1);
        EXPECT_EQ(back.requestId, -7);
        EXPECT_EQ(back.errorStatus, 2);
        EXPECT_EQ(back.errorIndex, 1);
        // Two var binds: the NULL one from getRequest plus the counter added above.
        ASSERT_EQ(back.varBindCount(), 2u);
        EXPECT_EQ(back.varBind(1), counter);
        // Only the v1 trap is checked for enterprise and agent address; the other PDU types are
        // not expected to carry them.
        if (type == PDU_TRAP_V1) {
            EXPECT_EQ(back.enterprise, pdu.enterprise);
            EXPECT_EQ(back.agentAddress, pdu.agentAddress);
        }
    }
}

TEST(SnmpPduCodec, V1TrapFields) {
    // enterprise 1.3.6.1.4.1.8072, agent 10.1.2.3, generic 6, specific 17, time-stamp 12345
    const auto bytes =
        hex("30 28 02 01 00 04 06 70 75 62 6C 69 63 A4 1B 06 07 2B 06 01 04 01 BF 08 40 04 0A 01 02 03 02 01 "
            "06 02 01 11 "
            "43 02 30 39 30 00");
    SnmpPdu pdu;
    pdu.decode(bytes.data(), bytes.size());
    EXPECT_EQ(pdu.requestType(), PDU_TRAP_V1);
    EXPECT_EQ(pdu.enterprise, "1.3.6.1.4.1.8072");
    EXPECT_EQ(pdu.agentAddress, (IpAddress{10, 1, 2, 3}));
    // A v1 trap has no error fields, yet its generic and specific trap numbers come back in
    // errorStatus and errorIndex, and its time-stamp in requestId, as the byte comment above and
    // these checks show.
    EXPECT_EQ(pdu.errorStatus, 6);
    EXPECT_EQ(pdu.errorIndex, 17);
    EXPECT_EQ(pdu.requestId, 12345);
    EXPECT_EQ(pdu.varBindCount(), 0u);
    // Re-encoding must reproduce the original bytes exactly, so the trap layout survives a decode
    // and encode cycle unchanged.
    EXPECT_EQ(toHex(pdu.encode()), toHex(bytes));
}

TEST(SnmpPduCodec, EmptyResponseAndIndexChecks) {
    const auto bytes =
        hex("30 19 02 01 01 04 06 70 75 62 6C 69 63 A2 0C 02 02 03 E9 02 01 00 02 01 00 30 00");
    SnmpPdu pdu;
    pdu.decode(bytes.data(), bytes.size());
    EXPECT_EQ(pdu.requestType(), PDU_GET_RESPONSE);
    EXPECT_EQ(pdu.varBindCount(), 0u);
    // An empty list has no index 0, and varBind must throw rather than return anything.
    EXPECT_THROW(pdu.varBind(0), SnmpExceptions);
    SnmpPdu one = getRequest(1, "1.3.6.1");
    try {
        one.varBind(1);
        ADD_FAILURE();
    } catch (SnmpExceptions e) {
        EXPECT_EQ(e, SNMPEXC_BAD_PARAMETER);
    }
    // A negative index is refused too; varBind takes a signed index, as the cast in the names test
    // shows.
    EXPECT_THROW(one.varBind(-1), SnmpExceptions);
    VarBind other;
    other.setName("1.3.6.2");
    other.setType(TAG_NULL);
    // With true, the list ends up holding only the new var bind, as the count and name checked
    // next show.
    one.addVarBind(other, true);
    ASSERT_EQ(one.varBindCount(), 1u);
    EXPECT_EQ(one.varBind(0).name(), "1.3.6.2");
}

// Builds a GetResponse whose single OCTET STRING is sized so the whole message is `total` bytes.
std::vector<std::uint8_t> responseOfSize(std::size_t total) {
    // Starts from a GetResponse whose single value becomes an OCTET STRING; only its text length
    // is varied.
    SnmpPdu pdu = getRequest(1001, "1.3.6.1.2.1.1.1.0");
    pdu.type = PDU_GET_RESPONSE;
    VarBind& v = pdu.varBind(0);
    v.setType(TAG_OCTET_STRING);
    std::size_t text = 1000;
    for (;;) {
        v.setText(std::string(text, 'x'));
        const std::size_t size = pdu.encode().size();
        if (size == total) {
            return pdu.encode();
        }
        // Each step grows the text by the shortfall, since one more text byte adds one encoded
        // byte once the lengths use two bytes. For example, if 1000 chars encode to 1051 bytes and
        // total is 1472, the next try uses 1421 chars. If size overshoots, the size_t subtraction
        // wraps and the addition shrinks text by the same amount.
        text += total - size;
    }
}

TEST(SnmpPduCodec, SizeLimits) {
    // 1472 bytes is the largest message the encoder produced here, and the decoder must accept it.
    auto largest = responseOfSize(1472);
    SnmpPdu pdu;
    EXPECT_NO_THROW(pdu.decode(largest.data(), largest.size()));
    // Every header here is 4 bytes long; the value starts at byte 51.
    EXPECT_EQ(pdu.varBind(0).octetsValue().size(), largest.size() - 51);

    // Replies larger than the stack ever sends are read, up to the largest UDP datagram: the value
    // grown, with every header grown to agree with it.
    for (std::size_t total : {std::size_t{1473}, std::size_t{4000}, kMaxDatagram}) {
        SCOPED_TRACE(total);
        auto grown = largest;
        // 1473 gives more = 1, so one extra 'x' is inserted and every enclosing length grows by
        // one.
        const std::size_t more = total - largest.size();
        grown.insert(grown.begin() + 51, more, 'x');
        // These are the two-byte big-endian length fields of the message, PDU, var-bind list, var
        // bind and value, each of which encloses the inserted bytes. For example, a field holding
        // 0x05 0xB4 (1460) with more = 1 becomes 0x05 0xB5.
        for (std::size_t at : {2u, 17u, 31u, 35u, 49u}) {
            const unsigned length = (grown[at] << 8 | grown[at + 1]) + static_cast<unsigned>(more);
            grown[at] = static_cast<std::uint8_t>(length >> 8);
            grown[at + 1] = static_cast<std::uint8_t>(length);
        }
        ASSERT_NO_THROW(pdu.decode(grown.data(), grown.size()));
        EXPECT_EQ(pdu.varBind(0).octetsValue().size(), total - 51);
    }
    // Input one byte over kMaxDatagram, and empty input, are refused for their size alone, with
    // BAD_PARAMETER rather than BAD_ENCODING.
    EXPECT_EQ(decodeFailure(std::vector<std::uint8_t>(kMaxDatagram + 1, 0x30)), SNMPEXC_BAD_PARAMETER);
    EXPECT_EQ(decodeFailure({}), SNMPEXC_BAD_PARAMETER);

    // Encoding a message that does not fit.
    SnmpPdu big = getRequest(1, "1.3.6.1");
    big.varBind(0).setType(TAG_OCTET_STRING);
    // 1460 bytes of text plus the headers exceed the 1472 bytes encoded above, so encode must
    // throw rather than return an oversized message.
    big.varBind(0).setText(std::string(1460, 'y'));
    try {
        big.encode();
        ADD_FAILURE();
    } catch (SnmpExceptions e) {
        EXPECT_EQ(e, SNMPEXC_BAD_PARAMETER);
    }
}

// Tag, length and contents of one item.
std::vector<std::uint8_t> item(std::uint8_t tag, const std::vector<std::uint8_t>& contents) {
    // Uses the short length form below 0x80 and the two-byte long form, 0x82 then high and low
    // bytes, otherwise. For example, 200 contents bytes give tag, 82 00 C8.
    std::vector<std::uint8_t> out{tag};
    if (contents.size() >= 0x80) {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(contents.size() >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(contents.size()));
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A GetResponse whose var binds have the given name contents (hex) and NULL values.
std::vector<std::uint8_t> responseWithNames(const std::vector<std::string>& names) {
    // Each var bind is a SEQUENCE of an OID item with the given contents and a zero-length NULL.
    std::vector<std::uint8_t> list;
    for (const auto& name : names) {
        auto varBind = item(TAG_OID, hex(name));
        varBind.push_back(TAG_NULL);
        varBind.push_back(0);
        const auto wrapped = item(TAG_SEQUENCE, varBind);
        list.insert(list.end(), wrapped.begin(), wrapped.end());
    }
    // Request id 7 with zero error status and index, then the var-bind list; the message adds
    // version 1 and community "public" around the GetResponse PDU.
    auto pdu = hex("02 01 07 02 01 00 02 01 00");
    const auto wrappedList = item(TAG_SEQUENCE, list);
    pdu.insert(pdu.end(), wrappedList.begin(), wrappedList.end());
    auto message = hex("02 01 01 04 06 70 75 62 6C 69 63");
    const auto wrappedPdu = item(PDU_GET_RESPONSE, pdu);
    message.insert(message.end(), wrappedPdu.begin(), wrappedPdu.end());
    return item(TAG_SEQUENCE, message);
}

TEST(SnmpPduCodec, NamesSharingTheirStartDecodeToTheirOwnText) {
    // Each name against the one before: longer, shorter, differing inside a multi-byte sub-identifier,
    // non-minimal sub-identifiers, a multi-byte first sub-identifier, nothing in common.
    const std::pair<const char*, const char*> names[] = {
        {"2B 06 01 02 01 02 02 01 0A 01", "1.3.6.1.2.1.2.2.1.10.1"},
        {"2B 06 01 02 01 02 02 01 05 01", "1.3.6.1.2.1.2.2.1.5.1"},
        {"2B 06 01 02 01 02 02 01 05", "1.3.6.1.2.1.2.2.1.5"},
        {"2B 06 01 02 01 02 02 01 05 81 00", "1.3.6.1.2.1.2.2.1.5.128"},
        {"2B 06 01 02 01 02 02 01 05 81 01", "1.3.6.1.2.1.2.2.1.5.129"},
        {"2B 06 01 02 01 1F 01 01 01 06 CE 10", "1.3.6.1.2.1.31.1.1.1.6.10000"},
        {"2B 06 01 02 01 1F 01 01 01 06 80 05", "1.3.6.1.2.1.31.1.1.1.6.5"},
        {"2B 06 01 02 01 1F 01 01 01 07 80 05", "1.3.6.1.2.1.31.1.1.1.7.5"},
        {"2B 06 01 02 01 1F 01 01 01 07 80 05", "1.3.6.1.2.1.31.1.1.1.7.5"},
        {"88 37 01", "2.999.1"},
        {"88 37 8F FF FF FF 7F", "2.999.4294967295"},
        {"88 37", "2.999"},
        {"2B", "1.3"},
        {"2B 06", "1.3.6"},
        {"", "0.0"},
        {"00 01", "0.0.1"},
    };
    // Every name goes into one message, so each is decoded right after the one before it in the
    // table.
    std::vector<std::string> contents;
    for (const auto& [bytes, text] : names) {
        contents.emplace_back(bytes);
    }
    const auto message = responseWithNames(contents);
    SnmpPdu pdu;
    pdu.decode(message.data(), message.size());
    // Every entry must decode to its own text, however much of its start it shares with the name
    // before.
    ASSERT_EQ(pdu.varBindCount(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(pdu.varBind(static_cast<std::ptrdiff_t>(i)).name(), names[i].second) << names[i].first;
    }

    // A name that starts like the one before must still be checked in full.
    for (const char* bad : {"2B 06 01 90 80 80 80 01", "2B 06 01 02 81", "2B 06 01 8F FF FF FF FF 7F"}) {
        // Each bad name shares "2B 06 01" with the valid name before it; the faults lie after that
        // shared start and must still raise BAD_ENCODING.
        EXPECT_EQ(decodeFailure(responseWithNames({"2B 06 01 02", bad})), SNMPEXC_BAD_ENCODING) << bad;
    }
    // The arc limit counts the arcs both names share.
    std::string longest = "2B";
    // "2B" holds two arcs, 1 and 3, and each " 01" adds one, so longest has exactly kMaxOidArcs
    // arcs and shares 1.3.1 with "2B 01".
    for (std::size_t i = 2; i < kMaxOidArcs; ++i) {
        longest += " 01";
    }
    const auto limit = responseWithNames({"2B 01", longest});
    pdu.decode(limit.data(), limit.size());
    // kMaxOidArcs single-digit arcs joined by kMaxOidArcs - 1 dots give 2 * kMaxOidArcs - 1
    // characters.
    EXPECT_EQ(pdu.varBind(1).name().size(), 2 * kMaxOidArcs - 1);
    // One arc more than kMaxOidArcs is refused even though three of its arcs repeat the previous
    // name.
    EXPECT_EQ(decodeFailure(responseWithNames({"2B 01", longest + " 01"})), SNMPEXC_BAD_ENCODING);
}

TEST(SnmpPduCodec, MalformedMessagesAreRefused) {
    const auto good = hex(kGetRequest);
    // Copies the good request with the byte at `at` replaced. The offsets below point into
    // kGetRequest's layout.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // A trailing byte and a missing last byte both break the outer length, and both must be
    // refused.
    auto trailing = good;
    trailing.push_back(0);
    auto cut = good;
    cut.pop_back();
    const std::vector<std::uint8_t> cases[] = {
        trailing,
        cut,
        with(0, 0x31),          // not a sequence
        with(1, 0x28),          // message length past the end
        with(2, 0x04),          // version not INTEGER
        with(2, 0x41),          // version of an integer-like but other type
        with(5, 0x05),          // community not OCTET STRING
        with(13, 0xA9),         // unknown PDU
        with(13, 0x9F),         // unknown PDU
        with(14, 0x19),         // PDU shorter than what remains
        with(25, 0x31),         // var-bind list not a sequence
        with(26, 0x0D),         // var-bind list shorter than what remains
        with(40, 0x01),         // NULL with a length
        with(15, 0x04),         // request id not integer-like
        hex("30 03 02 01 00"),  // nothing after the version
        hex("30 00"),
        hex("30"),
    };
    for (const auto& bytes : cases) {
        // Every case here is a fault in the bytes themselves, so each must raise BAD_ENCODING and
        // never BAD_PARAMETER.
        EXPECT_EQ(decodeFailure(bytes), SNMPEXC_BAD_ENCODING) << toHex(bytes);
    }
}

}  // namespace
}  // namespace orvalis::snmp
