// How agents' byte strings read as texts: texts stay texts (from the configured code page when they
// are not UTF-8), binary values take the hex form, and Opaque numbers become numbers.

#include "snmp/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "snmp/value_syntax.h"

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
    // UTF-8 stays as it is, whatever the code page ("Пр"); a single letter outside ASCII is no text
    // (two status bytes, more likely).
    EXPECT_EQ(OctetStringText("\xD0\x9F\xD1\x80"), "\xD0\x9F\xD1\x80");
    EXPECT_EQ(OctetStringText("\xD0\x9F"), "D0 9F");
    // A byte the code page leaves undefined is no text of it.
    EXPECT_EQ(OctetStringText("ab\x98"), "61 62 98");
    SetAgentCodePage("WINDOWS-1252");
    EXPECT_EQ(OctetStringText("caf\xE9"), "caf\xC3\xA9");
    SetAgentCodePage(before);
}

// Values recorded from real agents: binary values whose bytes all happen to be printable in the code
// page, beside real texts with characters outside ASCII. Each must come out as the user expects in
// either of the two code pages a site would configure.
TEST(OctetStringText, BinaryValuesThatLookPrintableStayBinaryAndRealTextsStayTexts) {
    struct Case {
        std::string bytes;
        const char* shown;  // nullptr: the hex form
    };
    const std::string cyrillic1251 =
        "\xCA\xEE\xEC\xEC\xF3\xF2\xE0\xF2\xEE\xF0 D-Link DES-3200-28, \xE2\xE5\xF0\xF1\xE8\xFF 4.04";
    const char* cyrillic =
        "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD1\x83\xD1\x82\xD0\xB0\xD1\x82\xD0\xBE\xD1\x80 D-Link "
        "DES-3200-28, \xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F 4.04";
    const std::vector<Case> binary = {
        {"\x0C\xC4\x7A\x57\xC1\x65"s, nullptr},  // MAC: form feed, then letters
        {"\x68\x99\xCD\xA5\x9F\xC1"s, nullptr},  // MAC: "h™Í¥ŸÁ"
        {"\x48\x5B\x39\x3A\xBB\x68"s, nullptr},  // MAC: "H[9:»h"
        {"\xE8\xB7\x48\x3A\x5F\xC4"s, nullptr},  // MAC: "è·H:_Ä"
        {"\x80"s, nullptr},                      // BITS: "€"
        {"\xC0"s, nullptr},                      // BITS: "À"
        {"\xA4\x00"s, nullptr},                  // status bytes: "¤" and a zero byte
        {"\x60\x00"s, nullptr},                  // status bytes: "`" and a zero byte
    };
    const std::vector<std::pair<std::string, Case>> texts = {
        {"WINDOWS-1252", {"\xB5Torrent"s, "\xC2\xB5Torrent"}},
        {"WINDOWS-1252",
         {"Gr\xC3\xBC\xC3\x9F"
          "e \xE6\xB8\xA9\xE5\xBA\xA6 \xC2\xB0"
          "C"s,
          "Gr\xC3\xBC\xC3\x9F"
          "e \xE6\xB8\xA9\xE5\xBA\xA6 \xC2\xB0"
          "C"}},
        {"WINDOWS-1251", {cyrillic1251, cyrillic}},
        {"WINDOWS-1252", {"MS TCP Loopback interface\0"s, "MS TCP Loopback interface"}},
        {"WINDOWS-1252",
         {"25\xB0"
          "C"s,
          "25\xC2\xB0"
          "C"}},
        {"WINDOWS-1252", {"-"s, "-"}},
    };
    const std::string before = AgentCodePage();
    for (const char* codePage : {"WINDOWS-1252", "WINDOWS-1251"}) {
        SetAgentCodePage(codePage);
        for (const Case& c : binary) {
            EXPECT_EQ(OctetStringText(c.bytes), HexText(c.bytes)) << codePage << " " << HexText(c.bytes);
        }
    }
    for (const auto& [codePage, c] : texts) {
        SetAgentCodePage(codePage);
        EXPECT_EQ(OctetStringText(c.bytes), c.shown) << codePage << " " << HexText(c.bytes);
        // A tag configured as binary (BITS, Opaque), or an object of a binary syntax, shows every
        // value in the hex form, texts included.
        EXPECT_EQ(OctetStringText(c.bytes, true), HexText(c.bytes));
    }
    SetAgentCodePage(before);
}

TEST(HasBinarySyntax, AddressesDatesAndBridgeIdsOfTheStandardMibs) {
    for (const char* oid : {".1.3.6.1.2.1.2.2.1.6.3", "1.3.6.1.2.1.4.22.1.2.5.10.0.0.1",
                            ".1.3.6.1.2.1.17.4.3.1.1", ".1.3.6.1.2.1.25.1.2.0", ".1.3.6.1.2.1.17.1.1.0"}) {
        EXPECT_TRUE(HasBinarySyntax(oid)) << oid;
    }
    // ifDescr, sysDescr, a column whose number only starts like ifPhysAddress's.
    for (const char* oid : {".1.3.6.1.2.1.2.2.1.2.3", ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.2.2.1.60.1"}) {
        EXPECT_FALSE(HasBinarySyntax(oid)) << oid;
    }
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
