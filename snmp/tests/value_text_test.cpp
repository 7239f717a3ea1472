// How agents' byte strings read as texts: texts stay texts (from the configured code page when they
// are not UTF-8), binary values take the hex form, and Opaque numbers become numbers.

#include "snmp/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvalis::snmp {
namespace {

using namespace std::string_literals;

TEST(OctetStringText, TextsStayTextsAndBinaryValuesLoseNoByte) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{"eth0", "eth0"},
             Case{"Intel(R) PRO/1000\0"s, "Intel(R) PRO/1000"},
             Case{"line one\r\n\tline two", "line one\r\n\tline two"},
             Case{"Gr\xC3\xBC\xC3\x9F"
                  "e",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e"},
             // A MAC address, a DateAndTime, a status byte, a text with a zero inside, two zeros at
             // the end, a lone zero.
             Case{"\x00\x16\xC7\x02\x6E\xC0"s, "00 16 C7 02 6E C0"},
             Case{"\x07\xEA\x0C\x0D\x10\x05\x09\x00\x2B\x01\x00"s, "07 EA 0C 0D 10 05 09 00 2B 01 00"},
             Case{"\x01"s, "01"},
             Case{"AB\0C"s, "41 42 00 43"},
             Case{"AB\0\0"s, "41 42 00 00"},
             Case{"\0"s, "00"},
             Case{"\x7F"s, "7F"},
         }) {
        EXPECT_EQ(OctetStringText(c.bytes), c.text) << HexText(c.bytes);
    }
}

TEST(OctetStringText, TextsThatAreNotUtf8ComeFromTheConfiguredCodePage) {
    const std::string before = AgentCodePage();
    SetAgentCodePage("WINDOWS-1251");
    // "Привет" as a Windows agent with a Cyrillic code page sends it.
    EXPECT_EQ(OctetStringText("\xCF\xF0\xE8\xE2\xE5\xF2"),
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    // UTF-8 stays as it is, whatever the code page.
    EXPECT_EQ(OctetStringText("\xD0\x9F"), "\xD0\x9F");
    // A byte the code page leaves undefined is no text of it.
    EXPECT_EQ(OctetStringText("ab\x98"), "61 62 98");
    SetAgentCodePage("WINDOWS-1252");
    EXPECT_EQ(OctetStringText("caf\xE9"), "caf\xC3\xA9");
    SetAgentCodePage(before);
}

TEST(OpaqueValue, NetSnmpFloatsAndDoublesAreNumbers) {
    // laLoadFloat as net-snmp sends it: 0.15 as an Opaque float.
    const Variant load = OpaqueValue("\x9F\x78\x04\x3E\x19\x99\x9A"s);
    ASSERT_EQ(load.vt, VT_R4);
    EXPECT_FLOAT_EQ(load.fltVal, 0.15f);
    const Variant precise = OpaqueValue("\x9F\x79\x08\x40\x09\x21\xFB\x54\x44\x2D\x18"s);
    ASSERT_EQ(precise.vt, VT_R8);
    EXPECT_DOUBLE_EQ(precise.dblVal, 3.141592653589793);
    // Anything else in the hex form.
    const Variant other = OpaqueValue("\x9F\x78\x04\x3E"s);
    ASSERT_EQ(other.vt, VT_BSTR);
    EXPECT_EQ(std::string(BstrView(other.bstrVal)), "9F 78 04 3E");
}

}  // namespace
}  // namespace orvalis::snmp
