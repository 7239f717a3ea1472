// The generic codec: structures round-trip through their descriptions, and hostile input fails
// cleanly instead of allocating what its lengths claim.
#include <gtest/gtest.h>

#include "opc/ua/status.h"
#include "opc/ua/structs.h"

namespace orvalis::opc::ua {
namespace {

// Encodes a value through the generic Encode into a fresh string, so a test can compare two
// encodings byte for byte or feed the bytes straight to a Reader.
template <class T>
std::string Bytes(const T& v) {
    std::string out;
    Writer w(out);
    Encode(w, v);
    return out;
}

// Three node ids of different shapes travel in one array. Remaining() being zero shows decoding
// read exactly what encoding wrote. Re-encoding the decoded copy and getting the same bytes shows
// no field was dropped or changed on the way.
TEST(Codec, ReadRequestRoundTrips) {
    ReadRequest req;
    req.requestHeader.authenticationToken = NodeId::Opaque(0, "tok");
    req.requestHeader.requestHandle = 7;
    req.maxAge = 250;
    req.timestampsToReturn = 2;
    for (auto id : {NodeId(1, "Plant.Line1.Temp"), NodeId(0, 2255), NodeId(3, 70000)}) {
        ReadValueId r;
        r.nodeId = id;
        req.nodesToRead.push_back(r);
    }
    std::string bytes = Bytes(req);
    ReadRequest back;
    Reader r(bytes);
    Decode(r, back);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(back.requestHeader.requestHandle, 7u);
    EXPECT_EQ(back.requestHeader.authenticationToken, req.requestHeader.authenticationToken);
    EXPECT_EQ(back.maxAge, 250);
    ASSERT_EQ(back.nodesToRead.size(), 3u);
    EXPECT_EQ(back.nodesToRead[0].nodeId, NodeId(1, "Plant.Line1.Temp"));
    EXPECT_EQ(back.nodesToRead[2].nodeId, NodeId(3, 70000));
    EXPECT_EQ(Bytes(back), bytes);
}

// Each case pairs an id with the exact bytes it must produce. The writer has to emit those bytes
// and the reader has to turn them back into an equal id, so changing how the form is chosen breaks
// both halves of the check.
TEST(Codec, NodeIdsUseTheShortestForm) {
    struct Case {
        NodeId id;
        std::string bytes;
    } cases[] = {
        {NodeId(0, 85), std::string("\x00\x55", 2)},
        {NodeId(2, 1000), std::string("\x01\x02\xE8\x03", 4)},
        {NodeId(300, 1), std::string("\x02\x2C\x01\x01\x00\x00\x00", 7)},
        {NodeId(1, "ab"), std::string("\x03\x01\x00\x02\x00\x00\x00"
                                      "ab",
                                      9)},
    };
    for (const auto& c : cases) {
        std::string out;
        Writer w(out);
        w.NodeId(c.id);
        EXPECT_EQ(out, c.bytes);
        Reader r(out);
        EXPECT_EQ(r.NodeId(), c.id);
    }
}

// The value is a two-element String array, so the decoded variant keeps its elements in box;
// element 1 must come back as "bc". The status and source timestamp must survive alongside it.
TEST(Codec, VariantsAndDataValuesRoundTrip) {
    DataValue d;
    d.SetValue(Variant::Array(BuiltinType::String, {Variant::Text(BuiltinType::String, "a"),
                                                    Variant::Text(BuiltinType::String, "bc")}));
    d.SetStatus(status::BadCommunicationError);
    d.sourceTimestamp = 132000000000000000LL;
    d.hasSourceTimestamp = true;
    std::string out;
    Writer w(out);
    w.DataValue(d);
    Reader r(out);
    DataValue back = r.DataValue();
    EXPECT_EQ(back.status, status::BadCommunicationError);
    EXPECT_EQ(back.sourceTimestamp, d.sourceTimestamp);
    ASSERT_TRUE(back.value.isArray);
    ASSERT_EQ(back.value.box->elements.size(), 2u);
    EXPECT_EQ(back.value.box->elements[1].s, "bc");
}

// Each input must raise DecodeError rather than crash, read past the end or allocate the length it
// claims.
TEST(Codec, HostileInputFailsCleanly) {
    // BrowseNext whose array claims 2^31-1 continuation points in four bytes.
    std::string hugeArray = Bytes(RequestHeader{}) + std::string("\x00\xFF\xFF\xFF\x7F", 5);
    // Variants nested a hundred deep.
    std::string deep;
    // Builds one hundred identical five-byte nested-variant prefixes, closed by a single zero byte
    // after the loop.
    for (int i = 0; i < 100; ++i)
        deep += std::string("\x98\x01\x00\x00\x00", 5);
    deep += '\0';
    std::string truncated = Bytes(ReadRequest{});
    // Dropping the last byte leaves a request that ends before its final field.
    truncated.pop_back();
    // Two bytes go in front of a valid request, so decoding starts on a node id the reader must
    // reject.
    std::string badNodeId = std::string("\x3F\x00", 2) + Bytes(ReadRequest{});

    EXPECT_THROW(
        {
            Reader r(hugeArray);
            BrowseNextRequest b;
            Decode(r, b);
        },
        DecodeError);
    EXPECT_THROW(
        {
            Reader r(deep);
            r.Variant();
        },
        DecodeError);
    EXPECT_THROW(
        {
            Reader r(truncated);
            ReadRequest q;
            Decode(r, q);
        },
        DecodeError);
    EXPECT_THROW(
        {
            Reader r(badNodeId);
            ReadRequest q;
            Decode(r, q);
        },
        DecodeError);
}

// The body is only about a million bytes, yet decoding must throw. The Reader's second argument
// sets a budget of 1u << 20 (1,048,576), which bounds what decoding builds rather than how long
// the input is.
TEST(Codec, DecodeBudgetBoundsMemory) {
    // A million one-byte Null variants would decode into a million Variant objects.
    std::string body;
    Writer w(body);
    w.Byte(0x98);  // array of Variant
    w.Int32(1000000);
    body.append(1000000, '\0');
    Reader r(body, 1u << 20);
    EXPECT_THROW(r.Variant(), DecodeError);
}

}  // namespace
}  // namespace orvalis::opc::ua
