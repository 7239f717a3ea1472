/*
 * Unit tests for the BER encoding helpers and the text utilities around them. Writers take the
 * buffer start as a limit and a cursor that begins at the end and moves down, so each call puts
 * its bytes in front of what is already there. Readers advance a cursor and shrink a remaining
 * count. Failures surface as thrown SnmpExceptions values, which thrown() catches and returns so
 * that each case compares a single code. The last tests cover OID text conversion, validity and
 * ordering, dotted IPv4 parsing and the process-wide request-id counter.
 */
#include "snmp/ber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "snmp/snmp_exceptions.h"
#include "test_bytes.h"

namespace orvalis::snmp {
namespace {

using test::hex;
using test::toHex;

// Runs one writer operation into a roomy buffer and returns what it wrote.
std::string written(const std::function<void(const std::uint8_t*, std::uint8_t*&)>& put) {
    // 2048 bytes is more room than any case needs, except the oversized bit string, which is meant
    // to run out.
    std::uint8_t buffer[2048] = {};
    // Writing starts at the end and moves the cursor down, so the output is the span from the
    // cursor to the buffer's end.
    std::uint8_t* cursor = buffer + sizeof buffer;
    put(buffer, cursor);
    return toHex(cursor, static_cast<std::size_t>(buffer + sizeof buffer - cursor));
}

// Returns the caught code. If f returns normally, the test is marked failed and a
// default-constructed code is returned.
template <typename F>
SnmpExceptions thrown(F&& f) {
    try {
        f();
    } catch (SnmpExceptions e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return SnmpExceptions{};
}

TEST(BerWriter, IntegersTakeTheirMinimalForm) {
    struct Case {
        std::int32_t value;
        const char* bytes;
    };
    // Content is minimal two's complement. 127 fits in one byte, but 128 needs 00 80 because a
    // lone 80 would read as -128; likewise -129 needs FF 7F. 1001 = 0x03E9 gives 03 E9.
    for (const Case& c :
         {Case{0, "02 01 00"}, Case{127, "02 01 7F"}, Case{128, "02 02 00 80"}, Case{-1, "02 01 FF"},
          Case{-128, "02 01 80"}, Case{-129, "02 02 FF 7F"}, Case{1001, "02 02 03 E9"},
          Case{INT32_MIN, "02 04 80 00 00 00"}, Case{INT32_MAX, "02 04 7F FF FF FF"}}) {
        EXPECT_EQ(written([&](auto l, auto& p) { putInteger(l, p, 0x02, c.value); }), c.bytes) << c.value;
    }
}

TEST(BerWriter, UnsignedValuesGetALeadingZeroWhenTheTopBitIsSet) {
    // 4294967295 is FF FF FF FF, whose top bit would read as negative, so a 00 goes in front for 5
    // content bytes. Zero still takes one byte.
    EXPECT_EQ(written([](auto l, auto& p) { putUnsigned(l, p, 0x41, 4294967295u); }), "41 05 00 FF FF FF FF");
    EXPECT_EQ(written([](auto l, auto& p) { putUnsigned(l, p, 0x43, 0); }), "43 01 00");
    EXPECT_EQ(written([](auto l, auto& p) { putUnsigned(l, p, 0x42, 0x8000); }), "42 03 00 80 00");
    // Counter64 follows the same rule: ~0 takes 9 content bytes, and 0x100000000 takes 5, which
    // are 01 and four zeros.
    EXPECT_EQ(written([](auto l, auto& p) { putCounter64(l, p, 0x46, ~0ull); }),
              "46 09 00 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(written([](auto l, auto& p) { putCounter64(l, p, 0x46, 0x100000000ull); }),
              "46 05 01 00 00 00 00");
}

TEST(BerWriter, LongLengthsAlwaysUseTwoLengthBytes) {
    // A 200-byte string would fit the one-byte long form 81 C8, yet the writer emits 82 00 C8. The
    // 11 characters compared are those four bytes in hex with spaces.
    const std::string bytes(200, 'x');
    const std::string out =
        written([&](auto l, auto& p) { putOctets(l, p, 0x04, bytes.data(), bytes.size()); });
    EXPECT_EQ(out.substr(0, 11), "04 82 00 C8");
    // Up to 127 the length is a single byte. 1472 is the largest length accepted, and 1473 is
    // refused as a bad parameter.
    EXPECT_EQ(written([](auto l, auto& p) { putHeader(l, p, 0x30, 127); }), "30 7F");
    EXPECT_EQ(written([](auto l, auto& p) { putHeader(l, p, 0x30, 1472); }), "30 82 05 C0");
    EXPECT_EQ(thrown([] { written([](auto l, auto& p) { putHeader(l, p, 0x30, 1473); }); }),
              SNMPEXC_BAD_PARAMETER);
    const std::string tooLong(1473, 'x');
    EXPECT_EQ(thrown([&] { written([&](auto l, auto& p) { putOctets(l, p, 0x04, tooLong.data(), 1473); }); }),
              SNMPEXC_BAD_PARAMETER);
    // A null data pointer is refused even with zero length.
    EXPECT_EQ(thrown([] { written([](auto l, auto& p) { putOctets(l, p, 0x04, nullptr, 0); }); }),
              SNMPEXC_BAD_PARAMETER);
}

TEST(BerWriter, ObjectIdentifiers) {
    // The first two arcs share one byte, 40 × 1 + 3 = 43 = 0x2B. The remaining arcs take one byte
    // each because they are below 128.
    EXPECT_EQ(written([](auto l, auto& p) { putOid(l, p, "1.3.6.1.2.1.1.1.0"); }),
              "06 08 2B 06 01 02 01 01 01 00");
    // 2.100 gives 40 × 2 + 100 = 180, which needs two base-128 bytes. 180 = 1 × 128 + 52, so the
    // bytes are 81 34, with the high bit set on every byte but the last.
    EXPECT_EQ(written([](auto l, auto& p) { putOid(l, p, "2.100.3"); }), "06 03 81 34 03");
    // The largest 32-bit arc takes five 7-bit groups, 8F FF FF FF 7F.
    EXPECT_EQ(written([](auto l, auto& p) { putOid(l, p, "1.3.6.1.4.1.4294967295"); }),
              "06 0A 2B 06 01 04 01 8F FF FF FF 7F");
    // Refused inputs: a first arc above 2, a second arc of 40 or more under arc 1, a single arc,
    // empty arcs at the end or in the middle, an empty string, a non-digit, and an arc beyond 32
    // bits.
    for (const char* bad : {"3.1", "1.40", "1", "1.3.", "", "1..3", "1.3.a", "1.3.6.4294967296"}) {
        EXPECT_EQ(thrown([&] { written([&](auto l, auto& p) { putOid(l, p, bad); }); }), SNMPEXC_BAD_ENCODING)
            << bad;
    }
}

TEST(BerWriter, RunningOutOfRoomIsReported) {
    std::uint8_t buffer[3] = {};
    std::uint8_t* cursor = buffer + 3;
    // 70000 needs three content bytes (01 11 70) plus a tag and a length byte, which is five bytes
    // for a three-byte buffer.
    EXPECT_EQ(thrown([&] { putUnsigned(buffer, cursor, 0x41, 70000); }), SNMPEXC_BUFFER_TOO_SMALL);
    cursor = buffer + 3;
    EXPECT_EQ(thrown([&] { putInteger(buffer, cursor, 0x02, 70000); }), SNMPEXC_BAD_ENCODING);
    cursor = buffer + 3;
    EXPECT_EQ(thrown([&] { putOid(buffer, cursor, "1.3.6.1"); }), SNMPEXC_BUFFER_TOO_SMALL);
    cursor = buffer + 1;
    // With one byte of room, the two bytes of 05 00 cannot fit.
    EXPECT_EQ(thrown([&] { putNull(buffer, cursor, 0x05); }), SNMPEXC_BUFFER_TOO_SMALL);
}

TEST(BerWriter, VarBindsOfEveryType) {
    struct Case {
        std::uint8_t type;
        std::function<void(VarBind&)> fill;
        const char* value;
    };
    // Each case gives only the value's encoding. The var-bind sequence around it is derived in the
    // loop below.
    const Case cases[] = {
        {0x02, [](VarBind& v) { v.setInteger(-2); }, "02 01 FE"},
        {0x04, [](VarBind& v) { v.setText(std::string("a\0b", 3)); }, "04 03 61 00 62"},
        {0x05, [](VarBind&) {}, "05 00"},
        {0x06, [](VarBind& v) { v.setText("1.3.6.1.4.1.8072"); }, "06 07 2B 06 01 04 01 BF 08"},
        {0x40,
         [](VarBind& v) {
             v.setIpAddress({10, 0, 0, 1});
         },
         "40 04 0A 00 00 01"},
        {0x41, [](VarBind& v) { v.setUnsigned(3000000000u); }, "41 05 00 B2 D0 5E 00"},
        {0x43, [](VarBind& v) { v.setUnsigned(5); }, "43 01 05"},
        {0x44, [](VarBind& v) { v.setText("x"); }, "44 01 78"},
        {0x46, [](VarBind& v) { v.setCounter64(0x123456789ull); }, "46 05 01 23 45 67 89"},
        {0x47, [](VarBind& v) { v.setUnsigned(1); }, "47 01 01"},
        {0x80, [](VarBind&) {}, "80 00"},
        {0x82, [](VarBind&) {}, "82 00"},
        {0x03, [](VarBind& v) { v.setBits("\xF0", 4); }, "03 02 04 F0"},
        {0x03, [](VarBind& v) { v.setBits("\xAA\x55", 16); }, "03 03 00 AA 55"},
    };
    for (const Case& c : cases) {
        VarBind v;
        v.setName("1.3.6.1");
        v.setType(c.type);
        c.fill(v);
        const std::string value = c.value;
        // The sequence holds the 5-byte name 06 03 2B 06 01 plus the value's bytes. For 02 01 FE
        // that is 5 + 3 = 8, so the header is 30 08.
        const std::size_t valueLength = hex(value).size();
        const std::string expected =
            toHex(std::vector<std::uint8_t>{0x30, static_cast<std::uint8_t>(5 + valueLength)}) +
            " 06 03 2B 06 01 " + value;
        EXPECT_EQ(written([&](auto l, auto& p) { putVarBind(l, p, v); }), expected) << int(c.type);

        // And back.
        const auto bytes = hex(expected);
        const std::uint8_t* cursor = bytes.data();
        std::size_t remaining = bytes.size();
        VarBind read;
        getVarBind(cursor, remaining, read);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(read, v) << int(c.type);
    }
    VarBind unknown;
    unknown.setName("1.3");
    // A type the writer has no encoding for is refused.
    unknown.setType(0x48);
    EXPECT_EQ(thrown([&] { written([&](auto l, auto& p) { putVarBind(l, p, unknown); }); }),
              SNMPEXC_BAD_ENCODING);
    VarBind bits;
    bits.setName("1.3");
    bits.setType(0x03);
    // 2048 bytes of bits encode to more than the 2048-byte buffer in written(), and running out of
    // room is the error reported.
    bits.setBits(std::string(2048, 'b'), 8 * 2048);
    EXPECT_EQ(thrown([&] { written([&](auto l, auto& p) { putVarBind(l, p, bits); }); }),
              SNMPEXC_BUFFER_TOO_SMALL);
}

// ---- Reader ----

struct Read {
    // bytes is declared first so it is built before cursor is taken from bytes.data(), because
    // members are initialised in declaration order.
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* cursor;
    std::size_t remaining;
    explicit Read(std::string_view text) : bytes(hex(text)), cursor(bytes.data()), remaining(bytes.size()) {}
};

TEST(BerReader, Lengths) {
    struct Case {
        const char* bytes;
        std::size_t length;
        std::size_t used;
    };
    // The short form uses one byte. 81 and 82 say that one or two length bytes follow, so used
    // counts those bytes too. 80 reads as length 0.
    for (const Case& c : {Case{"05 AA AA AA AA AA", 5, 1}, Case{"81 02 AA AA", 2, 2},
                          Case{"82 00 01 AA", 1, 3}, Case{"80 AA", 0, 1}}) {
        Read r(c.bytes);
        EXPECT_EQ(getLength(r.cursor, r.remaining), c.length) << c.bytes;
        EXPECT_EQ(r.cursor - r.bytes.data(), static_cast<std::ptrdiff_t>(c.used)) << c.bytes;
    }
    // Refused inputs: no bytes, a length past the data, three length bytes (83), a cut-off long
    // form, and 82 01 00, which declares 256 with one byte left.
    for (const char* bad : {"", "06 AA", "83 00 00 01 AA", "82 00", "81 05 AA", "82 01 00 AA"}) {
        Read r(bad);
        EXPECT_EQ(thrown([&] { getLength(r.cursor, r.remaining); }), SNMPEXC_BAD_ENCODING) << bad;
    }
}

TEST(BerReader, Integers) {
    struct Case {
        const char* bytes;
        std::uint32_t low;
        std::uint8_t tag;
    };
    // getInteger returns a 64-bit value, and only its low 32 bits are compared. Tag 02
    // sign-extends, so 80 reads as -128 (low bits FFFFFF80), while tag 41 reads the same byte as
    // 128. A zero-length integer reads as 0.
    for (const Case& c :
         {Case{"02 01 80", 0xFFFFFF80u, 0x02}, Case{"41 01 80", 128, 0x41},
          Case{"41 05 00 FF FF FF FF", 4294967295u, 0x41}, Case{"02 02 FF 7F", 0xFFFFFF7Fu, 0x02},
          Case{"43 04 FF FF FF FF", 0xFFFFFFFFu, 0x43}, Case{"02 00 30", 0, 0x02},
          Case{"47 02 01 00", 256, 0x47},
          // Padding that only repeats the sign, as some agents send it, is dropped when the value fits.
          Case{"02 05 FF 80 00 00 00", 0x80000000u, 0x02}, Case{"02 06 00 00 00 00 00 01", 1, 0x02},
          Case{"02 08 FF FF FF FF FF FF FF FE", 0xFFFFFFFEu, 0x02},
          Case{"02 05 00 7F FF FF FF", 0x7FFFFFFFu, 0x02},
          Case{"42 07 00 00 00 FF FF FF FF", 4294967295u, 0x42}}) {
        Read r(c.bytes);
        std::uint8_t tag = 0;
        EXPECT_EQ(static_cast<std::uint32_t>(getInteger(r.cursor, r.remaining, tag)), c.low) << c.bytes;
        EXPECT_EQ(tag, c.tag);
    }
    // A 9-byte Counter64 with a leading 00 is read in full and consumes every byte.
    Read big("46 09 00 FF FF FF FF FF FF FF FE");
    std::uint8_t tag = 0;
    EXPECT_EQ(getInteger(big.cursor, big.remaining, tag), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(big.remaining, 0u);
    // Ten content bytes are accepted when the extra leading bytes are only zeros.
    Read padded("46 0A 00 00 00 00 00 00 00 00 00 01");
    EXPECT_EQ(getInteger(padded.cursor, padded.remaining, tag), 1u);
    // Values that do not fit, however they are padded.
    for (const char* bad :
         {"41 05 01 FF FF FF FF", "02 05 01 00 00 00 00", "02 05 FF 7F FF FF FF", "41 06 00 01 00 00 00 00",
          "04 01 00", "02 01", "46 0A 00 01 00 00 00 00 00 00 00 01", "02 02 01"}) {
        Read r(bad);
        EXPECT_EQ(thrown([&] { getInteger(r.cursor, r.remaining, tag); }), SNMPEXC_BAD_ENCODING) << bad;
    }
}

TEST(BerReader, OtherValues) {
    {
        Read r("06 00");
        // An empty OID reads as 0.0, as if its single first byte were 0.
        EXPECT_EQ(getOid(r.cursor, r.remaining), "0.0");
    }
    {
        Read r("06 03 81 34 03");
        EXPECT_EQ(getOid(r.cursor, r.remaining), "2.100.3");
    }
    {
        Read r("40 04 7F 00 00 01");
        EXPECT_EQ(getIpAddress(r.cursor, r.remaining), (IpAddress{127, 0, 0, 1}));
    }
    {
        Read r("04 03 61 00 62 FF");
        std::uint8_t tag = 0;
        EXPECT_EQ(getOctets(r.cursor, r.remaining, tag), std::string_view("a\0b", 3));
        EXPECT_EQ(r.remaining, 1u);
    }
    {
        Read r("03 03 03 AA A0");
        std::uint32_t bits = 0;
        // The first byte says 3 bits are unused, so the 2 data bytes carry 16 − 3 = 13 bits.
        EXPECT_EQ(getBitString(r.cursor, r.remaining, bits), "\xAA\xA0");
        EXPECT_EQ(bits, 13u);
    }
    // An IP address must have tag 0x40 and exactly four bytes.
    for (const char* bad : {"40 03 7F 00 00", "40 05 7F 00 00 01 02", "41 04 7F 00 00 01"}) {
        Read r(bad);
        EXPECT_EQ(thrown([&] { getIpAddress(r.cursor, r.remaining); }), SNMPEXC_BAD_ENCODING) << bad;
    }
    // Refused inputs: no unused-count byte, an unused count of 8, and unused bits with no data
    // byte to hold them.
    for (const char* bad : {"03 00 00", "03 02 08 FF", "03 01 01"}) {
        Read r(bad);
        std::uint32_t bits = 0;
        EXPECT_EQ(thrown([&] { getBitString(r.cursor, r.remaining, bits); }), SNMPEXC_BAD_ENCODING) << bad;
    }
}

TEST(BerReader, MalformedVarBindsAreRefused) {
    for (const char* bad : {
             "30 05 06 03 2B 06 01",           // no value
             "30 07 06 03 2B 06 01 05 01",     // NULL with a length
             "30 08 06 03 2B 06 01 05 01 00",  // NULL with a length
             "30 07 06 03 2B 06 01 48 00",     // unknown tag
             "30 08 06 03 2B 06 01 05 00 00",  // value ends before the sequence
             "30 07 06 03 2B 06 01 02 01",     // value runs past the sequence
             "30 09 06 03 2B 06 01 02 01 05 00",
             "31 07 06 03 2B 06 01 05 00",     // not a sequence
             "30 07 04 03 2B 06 01 05 00",     // name is not an OID
             "30 06 06 02 2B 86 05 00",        // name ends mid sub-identifier
             "30 08 06 03 2B 06 01 06 01 FF",  // OID value ends mid sub-identifier
             "30",
         }) {
        Read r(bad);
        VarBind v;
        EXPECT_EQ(thrown([&] { getVarBind(r.cursor, r.remaining, v); }), SNMPEXC_BAD_ENCODING) << bad;
    }
}

TEST(OidText, Conversion) {
    EXPECT_EQ(oidToText(hex("2B 06 01 02 01 01 03 00").data(), 8), "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(oidToText(hex("00").data(), 1), "0.0");
    EXPECT_EQ(oidToText(hex("50").data(), 1), "2.0");
    // This is the 32-bit arc from the writer test, read back.
    EXPECT_EQ(oidToText(hex("2B 8F FF FF FF 7F").data(), 6), "1.3.4294967295");
    EXPECT_EQ(thrown([] { oidToText(nullptr, 0); }), SNMPEXC_BAD_PARAMETER);
    // Refused inputs: a last byte with its continuation bit still set, and 90 80 80 80 00, whose
    // first group 0x10 shifted left by 28 bits reaches 2^32.
    for (const char* bad : {"2B 86", "2B 90 80 80 80 00", "2B 86 80"}) {
        const auto bytes = hex(bad);
        EXPECT_EQ(thrown([&] { oidToText(bytes.data(), bytes.size()); }), SNMPEXC_BAD_ENCODING) << bad;
    }
    // 2B holds two arcs and each 01 adds one, so 127 bytes give 128 arcs. The extra byte makes 129
    // arcs, which is refused.
    std::vector<std::uint8_t> arcs(127, 0x01);
    arcs[0] = 0x2B;
    EXPECT_NO_THROW(oidToText(arcs.data(), arcs.size()));  // 128 arcs
    arcs.push_back(0x01);
    EXPECT_EQ(thrown([&] { oidToText(arcs.data(), arcs.size()); }), SNMPEXC_BAD_ENCODING);
}

TEST(OidText, Validity) {
    // 1.3 plus 126 arcs of 7 makes 128 arcs, the most that isValidOid accepts.
    std::string arcs128 = "1.3";
    for (int i = 2; i < 128; ++i) {
        arcs128 += ".7";
    }
    EXPECT_TRUE(isValidOid(arcs128));
    EXPECT_FALSE(isValidOid(arcs128 + ".7"));
    for (const char* good : {"1.3.6.1.2.1.1.3.0", "0.39", "2.100.3", "1.3.6.1.4.1.4294967295"}) {
        EXPECT_TRUE(isValidOid(good)) << good;
    }
    // These are the same rejects as putOid's list, plus a leading dot and a trailing space.
    for (const char* bad :
         {"3.1", "1.40", "1", "1.3.", ".1.3.6", "1.3.6.x", "", "1.3.6.4294967296", "1.3 "}) {
        EXPECT_FALSE(isValidOid(bad)) << bad;
    }
}

TEST(OidText, Comparison) {
    // Arcs compare as numbers, so 2 sorts before 10 even though the text "2" is greater than "10".
    // A name that is a prefix of another sorts first.
    EXPECT_EQ(compareOid("1.3.6.1.2", "1.3.6.1.10"), -1);
    EXPECT_EQ(compareOid("1.3.6.1.10", "1.3.6.1.2"), 1);
    EXPECT_EQ(compareOid("1.3.6", "1.3.6.1"), -1);
    EXPECT_EQ(compareOid("1.3.6.1", "1.3.6"), 1);
    EXPECT_EQ(compareOid("1.3.6.1", "1.3.6.1"), 0);
    // Invalid text here is reported as a bad parameter, not a bad encoding.
    EXPECT_EQ(thrown([] { compareOid("", "1.3"); }), SNMPEXC_BAD_PARAMETER);
    EXPECT_EQ(thrown([] { compareOid("1.3", "1.x"); }), SNMPEXC_BAD_PARAMETER);
}

TEST(IpText, Parsing) {
    EXPECT_EQ(parseIpAddress("127.0.0.31"), (IpAddress{127, 0, 0, 31}));
    EXPECT_EQ(parseIpAddress("255.255.255.255"), (IpAddress{255, 255, 255, 255}));
    // Parsing is strict: exactly four octets, each from 0 to 255, and no extra characters.
    for (const char* bad : {"10.0.0.256", "10.0.0", "10.0.0.1.", "10.0.0.1 ", "a.b.c.d", "10..0.1", ""}) {
        EXPECT_EQ(thrown([&] { parseIpAddress(bad); }), SNMPEXC_BAD_PARAMETER) << bad;
    }
}

TEST(RequestIds, CountUpAndWrapBeforeTheLargestInteger) {
    // The counter is process-wide, so the test sets its last value first; nextRequestId then
    // returns one past it.
    detail::setLastRequestId(1000);
    EXPECT_EQ(nextRequestId(), 1001);
    EXPECT_EQ(nextRequestId(), 1002);
    detail::setLastRequestId(2147483645);
    // The id after 2147483646 is 1000, so INT32_MAX itself is never handed out.
    EXPECT_EQ(nextRequestId(), 2147483646);
    EXPECT_EQ(nextRequestId(), 1000);
    EXPECT_EQ(nextRequestId(), 1001);
}

}  // namespace
}  // namespace orvalis::snmp
