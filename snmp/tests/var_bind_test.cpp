/*
 * Tests VarBind: which value accessors each type tag allows, zero bytes in octet strings, numbers
 * and reset, name and OID validation, and round trips through putVarBind and getVarBind. Round
 * trips check that a read name's text, made on first use, survives copies, moves and reuse of the
 * object.
 */
#include "snmp/var_bind.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {
namespace {

// Each accessor is tried against every tag in types; tags outside its allowed list must throw
// SNMPEXC_WRONG_TYPE.
TEST(VarBindValue, AccessorsAcceptOnlyTheirTypes) {
    using Access = std::function<void(const VarBind&)>;
    struct Accessor {
        const char* name;
        Access call;
        std::vector<std::uint8_t> allowed;
    };
    const Accessor accessors[] = {
        {"intValue", [](const VarBind& v) { v.intValue(); }, {0x02}},
        {"unsignedValue", [](const VarBind& v) { v.unsignedValue(); }, {0x41, 0x42, 0x43, 0x47}},
        {"counter64Value", [](const VarBind& v) { v.counter64Value(); }, {0x46}},
        {"ipValue", [](const VarBind& v) { v.ipValue(); }, {0x40}},
        {"textValue", [](const VarBind& v) { v.textValue(); }, {0x04, 0x06, 0x44, 0x45}},
        {"octetsValue", [](const VarBind& v) { v.octetsValue(); }, {0x03, 0x04, 0x44, 0x45}},
    };
    // Includes tags that no accessor allows (0x00, 0x05, 0x80 to 0x82), so every accessor must
    // reject those.
    const std::uint8_t types[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x41, 0x42,
                                  0x43, 0x44, 0x45, 0x46, 0x47, 0x80, 0x81, 0x82};
    for (const Accessor& a : accessors) {
        for (std::uint8_t type : types) {
            VarBind v;
            v.setType(type);
            const bool allowed = std::find(a.allowed.begin(), a.allowed.end(), type) != a.allowed.end();
            if (allowed) {
                EXPECT_NO_THROW(a.call(v)) << a.name << " " << int(type);
            } else {
                EXPECT_THROW(a.call(v), SnmpExceptions) << a.name << " " << int(type);
                // EXPECT_THROW checks only the exception's type, so the call is repeated to
                // compare the thrown value.
                try {
                    a.call(v);
                } catch (SnmpExceptions e) {
                    EXPECT_EQ(e, SNMPEXC_WRONG_TYPE);
                }
            }
        }
    }
}

// octetsValue keeps all five bytes of "ab\0cd", while textValue ends at the zero and gives "ab";
// the copy must still hold five bytes.
TEST(VarBindValue, ZeroBytesSurviveAndTextStopsAtTheFirst) {
    VarBind v;
    v.setType(0x04);
    v.setText(std::string("ab\0cd", 5));
    EXPECT_EQ(v.octetsValue(), std::string("ab\0cd", 5));
    EXPECT_EQ(v.textValue(), "ab");
    VarBind copy = v;
    EXPECT_EQ(copy.octetsValue().size(), 5u);
}

TEST(VarBindValue, NumbersAndReset) {
    VarBind v;
    v.setName("1.3.6.1.2.1.1.3.0");
    v.setType(0x46);
    v.setCounter64(0x1122334455667788ull);
    EXPECT_EQ(v.counter64Value(), 0x1122334455667788ull);
    v.setType(0x02);
    v.setInteger(-5);
    EXPECT_EQ(v.intValue(), -5);
    // After reset the object must equal a default VarBind: type 0 and an empty name.
    v.reset();
    EXPECT_EQ(v, VarBind{});
    EXPECT_EQ(v.type(), 0);
    EXPECT_TRUE(v.name().empty());
}

// A trailing dot makes "1.3." invalid; "4.1" must fail with SNMPEXC_BAD_ENCODING when it throws.
TEST(VarBindValue, NamesAndOidValuesMustBeValid) {
    VarBind v;
    EXPECT_THROW(v.setName("1.3."), SnmpExceptions);
    try {
        v.setName("4.1");
    } catch (SnmpExceptions e) {
        EXPECT_EQ(e, SNMPEXC_BAD_ENCODING);
    }
    // Text is checked as an OID only under tag 0x06; under 0x04 any text is accepted.
    v.setType(0x06);
    EXPECT_THROW(v.setText("not an oid"), SnmpExceptions);
    v.setText("1.3.6.1.6.3.1.1.5.1");
    EXPECT_EQ(v.textValue(), "1.3.6.1.6.3.1.1.5.1");
    v.setType(0x04);
    EXPECT_NO_THROW(v.setText("any text"));
}

// putVarBind writes backwards from the buffer's end and moves cursor to the first byte written, so
// the encoding runs from cursor to the end.
std::vector<std::uint8_t> encoded(const VarBind& v) {
    std::uint8_t buffer[64]{};
    std::uint8_t* cursor = buffer + sizeof buffer;
    putVarBind(buffer, cursor, v);
    return {cursor, buffer + sizeof buffer};
}

// Reads `bytes` into `target`; the name's text is then still to be made.
void readInto(const std::vector<std::uint8_t>& bytes, VarBind& target) {
    const std::uint8_t* cursor = bytes.data();
    std::size_t remaining = bytes.size();
    getVarBind(cursor, remaining, target);
}

VarBind readBack(const VarBind& written) {
    VarBind read;
    readInto(encoded(written), read);
    return read;
}

// A NULL value keeps the encoding down to the name alone.
VarBind named(const char* name) {
    VarBind v;
    v.setName(name);
    v.setType(TAG_NULL);
    return v;
}

TEST(VarBindValue, ReadNamesKeepTheirTextThroughCopiesAndReuse) {
    const VarBind original = named("1.3.6.1.2.1.31.1.1.1.6.10000");
    // Copied and moved before and after the text was first asked for, and compared either way.
    for (const bool askFirst : {false, true}) {
        VarBind read = readBack(original);
        if (askFirst) {
            EXPECT_EQ(read.name(), original.name());
        }
        VarBind copy(read);
        VarBind assigned = named("1.3");
        assigned = read;
        VarBind moved(std::move(copy));
        VarBind moveAssigned = named("1.3");
        moveAssigned = std::move(assigned);
        for (const VarBind* v : {&read, &moved, &moveAssigned}) {
            EXPECT_EQ(v->name(), "1.3.6.1.2.1.31.1.1.1.6.10000") << askFirst;
            EXPECT_EQ(v->nameContents(), original.nameContents());
            EXPECT_EQ(*v, original);
        }
    }
    // A var bind read into again shows the new name, not the text made for the old one.
    VarBind reused = readBack(original);
    EXPECT_EQ(reused.name(), original.name());
    // Reading into the same object must drop the text made for the previous name.
    readInto(encoded(named("1.3.6.1.2.1.1.5.0")), reused);
    EXPECT_EQ(reused.name(), "1.3.6.1.2.1.1.5.0");
    // Set text stays as given, so a spelling with redundant zeros is another name for equality.
    EXPECT_EQ(named("1.3.06").name(), "1.3.06");
    // The set spelling "1.3.06" is kept as given, but the decoded name reads back as "1.3.6", so
    // the two compare unequal.
    EXPECT_NE(named("1.3.06"), readBack(named("1.3.06")));
    EXPECT_EQ(readBack(named("1.3.06")).name(), "1.3.6");
}

}  // namespace
}  // namespace orvalis::snmp
