// The discovery's rules without a server: Begin's checks, the address coupling and AutoDiscovery's
// arithmetic, template headers (good, late, over-long, binary, missing) and the matching rules, and
// the rows the results become.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/discovery/discovery_list.h"
#include "editor/discovery/search_fields.h"
#include "editor/discovery/template_index.h"
#include "platform/testing/temp_hives.h"
#include "store/enums.h"

namespace orvalis::editor::discovery {
namespace {

// Calls value() on the parse, so a malformed literal in a case throws std::bad_optional_access
// instead of becoming a missing address.
Ipv4 A(const char* text) {
    return ParseIpv4(text).value();
}

TEST(SearchFieldsTest, BeginChecksInTheirOrder) {
    struct Case {
        SearchFields fields;
        FieldCheck::Outcome outcome;
        std::string message;
        bool remember;
    };
    const std::string range = "Please enter an integer between 1000 and 4000.";
    // Positional fields: start, end, time-out text, community.
    const Case cases[] = {
        {{A("10.0.0.1"), A("10.0.0.9"), "1000", "public"}, FieldCheck::Outcome::Ok, "", true},
        {{A("10.0.0.1"), A("10.0.0.9"), "4000", "x"}, FieldCheck::Outcome::Ok, "", true},
        {{A("10.0.0.1"), A("10.0.0.9"), "999", "public"}, FieldCheck::Outcome::BadTimeOut, range, false},
        {{A("10.0.0.1"), A("10.0.0.9"), "4001", "public"}, FieldCheck::Outcome::BadTimeOut, range, false},
        {{A("10.0.0.1"), A("10.0.0.9"), "", "public"}, FieldCheck::Outcome::BadTimeOut, range, false},
        {{A("10.0.0.1"), A("10.0.0.9"), "2e3", "public"}, FieldCheck::Outcome::BadTimeOut, range, false},
        // The time-out is checked before the addresses.
        {{std::nullopt, A("10.0.0.9"), "50", ""}, FieldCheck::Outcome::BadTimeOut, range, false},
        {{std::nullopt, A("10.0.0.9"), "1000", "public"},
         FieldCheck::Outcome::BadAddress,
         "Enter valid IP Address",
         false},
        {{A("10.0.0.1"), std::nullopt, "1000", "public"},
         FieldCheck::Outcome::BadAddress,
         "Enter valid IP Address",
         false},
        // 0.0.0.0 is remembered, then refused.
        {{A("0.0.0.0"), A("10.0.0.9"), "1000", "public"},
         FieldCheck::Outcome::BadAddress,
         "Enter valid IP Address",
         true},
        {{A("10.0.0.1"), A("0.0.0.0"), "1000", "public"},
         FieldCheck::Outcome::BadAddress,
         "Enter valid IP Address",
         true},
        {{A("10.0.1.1"), A("10.0.0.9"), "1000", "public"},
         FieldCheck::Outcome::BadRange,
         "Invalid IP Address Range",
         true},
        {{A("10.0.0.1"), A("10.0.0.9"), "1000", ""},
         FieldCheck::Outcome::BadCommunity,
         "Enter valid Community",
         true},
    };
    for (const Case& c : cases) {
        const FieldCheck check = CheckSearchFields(c.fields);
        // Labels a failing case with its time-out and community texts.
        SCOPED_TRACE(c.fields.timeOut + " " + c.fields.community);
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.remember, c.remember);
    }
    // A time-out text padded with spaces is still read as 2500. The request carries both addresses
    // as dotted text.
    const FieldCheck ok = CheckSearchFields({A("192.168.5.10"), A("192.168.5.30"), " 2500 ", "private"});
    EXPECT_EQ(ok.request.startIp, "192.168.5.10");
    EXPECT_EQ(ok.request.endIp, "192.168.5.30");
    EXPECT_EQ(ok.request.timeOutMs, 2500);
    EXPECT_EQ(ok.request.community, "private");
}

TEST(SearchFieldsTest, TypingAStartAboveTheEndRaisesTheEndOctetByOctet) {
    EXPECT_EQ(FormatIpv4(RaiseEndToStart(A("10.0.5.1"), A("10.0.0.9"))), "10.0.5.9");
    EXPECT_EQ(FormatIpv4(RaiseEndToStart(A("10.0.0.1"), A("10.0.0.9"))), "10.0.0.9");
    EXPECT_EQ(FormatIpv4(RaiseEndToStart(A("192.168.1.200"), A("0.0.0.0"))), "192.168.1.200");
}

TEST(SearchFieldsTest, StrictParsingOfTypedAddresses) {
    // Refused: empty or missing parts, five parts, a part above 255, non-digits, a trailing space
    // and a sign.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "-1.2.3.4"})
        EXPECT_FALSE(ParseIpv4(bad)) << bad;
    // Formatting writes 0 and 255 octets plainly, without padding.
    EXPECT_EQ(FormatIpv4(A("0.255.10.1")), "0.255.10.1");
}

TEST(AutoDiscoveryRangeTest, AddressAndMaskGiveTheRange) {
    struct Case {
        const char* ip;
        const char* mask;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"192.168.10.77", "255.255.255.0", "192.168.10.1", "192.168.10.255"},
        {"10.1.2.3", "255.0.0.0", "10.0.0.1", "10.255.255.255"},
        {"172.16.5.130", "255.255.255.128", "172.16.5.129", "172.16.5.255"},
        // Malformed texts: missing or unreadable parts are 0, parts keep their low 8 bits, a
        // fifth part is ignored.
        {"", "", "0.0.0.1", "255.255.255.255"},
        {"10.x.2", "255.255.255.0", "10.0.2.1", "10.0.2.255"},
        {"266.1.2.3", "255.255.255.0", "10.1.2.1", "10.1.2.255"},
        {"10.1.2.3.4", "255.255.0.0.255", "10.1.0.1", "10.1.255.255"},
        {"12abc.1.2.3", "garbage", "0.0.0.1", "255.255.255.255"},
    };
    for (const Case& c : cases) {
        const RememberedRange r = AutoDiscoveryRange(c.ip, c.mask);
        EXPECT_EQ(FormatIpv4(r.start), c.start) << c.ip << " " << c.mask;
        EXPECT_EQ(FormatIpv4(r.end), c.end) << c.ip << " " << c.mask;
    }
}

// Feeds a text to ReadTemplateHeader through a string stream.
TemplateHeader Header(const std::string& text) {
    std::istringstream in(text);
    return ReadTemplateHeader(in);
}

TEST(TemplateHeaderTest, KeysAreReadFromTheHeaderOnly) {
    // The sysDescr value stops at its first comma, so "Linux, more" gives "Linux"; the CR and the
    // extra spaces around the sysImage value are trimmed away.
    const TemplateHeader generated = Header(
        "## Kiteform V2.10\n## Kestrel MIB Compiler V2.00\n## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n"
        "## sysDescr Linux, more\r\n##  sysImage  ups.bmp \n##\n## Public MIB Section\n");
    // The value starts 12 characters after the key's start: past the 11-letter key and one
    // separator.
    EXPECT_EQ(generated.sysObjectId, "1.3.6.1.4.1.8072.3.2.10");
    EXPECT_EQ(generated.sysDescr, "Linux");
    EXPECT_EQ(generated.sysImage, "ups.bmp");

    // The keys on the seventh "##" line are not read; a line without "##" ends the header.
    EXPECT_EQ(Header("##\n##\n##\n##\n##\n##\n## sysObjectID 1.2.3\n").sysObjectId, "");
    EXPECT_EQ(Header("##\n##\n##\n##\n##\n## sysObjectID 1.2.3\n").sysObjectId, "1.2.3");
    // "Tag,,.1.3," does not begin with "##", so reading stops before the key line.
    EXPECT_EQ(Header("##\nTag,,.1.3,\n## sysObjectID 1.2.3\n").sysObjectId, "");
    // A later line overrides an earlier one.
    EXPECT_EQ(Header("## sysObjectID 1.2.3\n## sysObjectID 4.5.6\n").sysObjectId, "4.5.6");
    // Keys are case-sensitive.
    EXPECT_EQ(Header("## sysobjectid 1.2.3\n").sysObjectId, "");
    // A key at the end of its line has an empty value.
    EXPECT_EQ(Header("## sysObjectID\n").sysObjectId, "");
}

TEST(TemplateHeaderTest, OverLongAndBinaryHeadersDoNotCrashOrLeak) {
    // A line of 300 characters is read as two: its rest does not begin with "##" and ends the header.
    const std::string longLine = "## " + std::string(297, 'x') + "\n## sysObjectID 1.2.3\n";
    // 3 + 297 = 300 characters: the first read takes 255, and the second takes the remaining 45
    // 'x's, which do not begin with "##".
    EXPECT_EQ(Header(longLine).sysObjectId, "");
    // The key within the first 255 characters still counts.
    EXPECT_EQ(Header("## sysObjectID 1.2.3," + std::string(400, 'y') + "\n").sysObjectId, "1.2.3");
    // Binary bytes: a file that does not begin with "##" has no header; bytes inside a header line
    // are kept as they are and simply match no device.
    using namespace std::string_literals;
    // The first line's leading bytes are not "##", so nothing is read.
    EXPECT_EQ(Header("\x89PNG\r\n\x1a\n\0\0## sysObjectID 1.2.3\n"s).sysObjectId, "");
    const TemplateHeader odd = Header("##\x01\x02 sysObjectID 1.3\0.6\xff\n"s);
    // Trim removes only whitespace, so the nul and the high byte stay in the value; the s literal
    // keeps the embedded nul in both strings.
    EXPECT_EQ(odd.sysObjectId, "1.3\0.6\xff"s);
}

class TemplateFolder : public ::testing::Test {
  protected:
    // Binary mode writes the text byte for byte, with no line-ending translation.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir.Dir() / name, std::ios::binary) << text;
    }
    orvalis::testing::TempHives dir{"orvalis-discovery-templates"};
};

// Six .csv files carry a sysObjectID (A to F). notes.txt fails the extension test, G has no key, H
// is empty, and Generator.csv is a folder, so it fails is_regular_file.
TEST_F(TemplateFolder, IndexAndMatchingRules) {
    // Enumerated by name: "A ..." before "B ..." before "C ...".
    Write("A Linux Router.csv",
          "## Kiteform V2.10\n## x\n## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n## sysDescr Router\n");
    Write("B Linux Any.csv",
          "## Kiteform V2.10\n## x\n## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n## sysImage linux.bmp\n");
    Write("C Linux Box.csv",
          "## Kiteform V2.10\n## x\n## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n## sysDescr Box\n");
    Write("D Ups.csv", "## Kiteform V2.10\n## x\n## sysObjectID 1.3.6.1.4.1.318\n## sysDescr APC\n");
    Write("E Switch 24.csv", "## Kiteform V2.10\n## x\n## sysObjectID 24\n");
    Write("F Switch 8.csv", "## Kiteform V2.10\n## x\n## sysObjectID 8\n## sysDescr Eight\n");
    Write("notes.txt", "## sysObjectID 9.9\n");
    Write("G No Key.csv", "## Kiteform V2.10\n");
    Write("H Empty.csv", "");
    std::filesystem::create_directory(dir.Dir() / "Generator.csv");
    CTemplateIndex index;
    index.Load(dir.Dir());
    EXPECT_EQ(index.Size(), 6u);
    // Only B's header has a sysImage line; A has none, so its image is empty.
    EXPECT_EQ(index.Image("B Linux Any"), "linux.bmp");
    EXPECT_EQ(index.Image("A Linux Router"), "");

    struct Case {
        std::string oid, ifNumber, descr, type, description;
    };
    // The shared key holds A (pattern Router), B (no pattern) and C (pattern Box) in file order.
    // Pattern matching is case-sensitive, so the lower-case text finds no type. The key "8"
    // belongs to F, whose pattern "Eight" would match, but the walk requires the key to equal the
    // sysObjectID, so it never runs. The ifNumber suffix appears only when neither key is found,
    // even when all texts are empty.
    const Case cases[] = {
        // The first entry has a pattern the text contains.
        {"1.3.6.1.4.1.8072.3.2.10", "2", "Router 5", "A Linux Router", "Router 5"},
        // The walk stops at the entry without a pattern: "Box" is never reached.
        {"1.3.6.1.4.1.8072.3.2.10", "2", "Box 7", "", "Box 7"},
        {"1.3.6.1.4.1.318", "1", "APC Smart-UPS", "D Ups", "APC Smart-UPS"},
        {"1.3.6.1.4.1.318", "1", "apc smart-ups", "", "apc smart-ups"},
        // Unknown sysObjectID: the ifNumber key, used only when its entry has no pattern.
        {"1.3.6.1.4.1.9", "24", "Cisco", "E Switch 24", "Cisco"},
        {"1.3.6.1.4.1.9", "8", "Eight ports", "", "Eight ports"},
        {"1.3.6.1.4.1.9", "12", "Cisco", "", "Cisco (ifNumber = 12)"},
        {"", "", "", "", " (ifNumber = )"},
    };
    for (const Case& c : cases) {
        const TemplateMatch m = index.Match(c.oid, c.ifNumber, c.descr);
        EXPECT_EQ(m.deviceType, c.type) << c.oid << " " << c.descr;
        EXPECT_EQ(m.description, c.description) << c.oid << " " << c.descr;
    }
}

TEST_F(TemplateFolder, AnEmptyPatternPlacedFirstWinsAtOnce) {
    Write("1 Generic.csv", "## sysObjectID 1.3.6.1.4.1.5\n");
    Write("2 Special.csv", "## sysObjectID 1.3.6.1.4.1.5\n## sysDescr Special\n");
    CTemplateIndex index;
    index.Load(dir.Dir());
    // "1 Generic" sorts before "2 Special", so the first entry under the key has no pattern and
    // wins, even though the text contains "Special".
    EXPECT_EQ(index.Match("1.3.6.1.4.1.5", "1", "Special device").deviceType, "1 Generic");
}

TEST(TemplateIndexTest, MissingFolderGivesAnEmptyIndex) {
    CTemplateIndex index;
    index.Load("/nonexistent/orvalis/templates");
    EXPECT_EQ(index.Size(), 0u);
    // The iterator's error ends the loop before it starts; the unmatched text gets the ifNumber
    // suffix.
    EXPECT_EQ(index.Match("1.2", "3", "x").description, "x (ifNumber = 3)");
}

TEST(DiscoveryListTest, RowsForManagedAndUnmanagedDevicesSkipConfiguredAddresses) {
    CTemplateIndex index;
    // Header fields in order: sysObjectID, an empty pattern that matches any text, and sysImage.
    index.Add("Net-SNMP", {"1.3.6.1.4.1.8072.3.2.10", "", "netsnmp.bmp"});
    CDiscoveryList list;
    list.AddCurrent("127.0.0.5", "Old");
    list.AddCurrent("127.0.0.5", "Router");  // a later device with the same address replaces it
    list.AddCurrent("myhost", "ByName");     // a host name hides no numeric address
    EXPECT_EQ(list.Current().at("127.0.0.5"), "Router");

    // The address is already configured, so no row is added.
    EXPECT_FALSE(list.Add({"127.0.0.5", "1.3.6.1.4.1.8072.3.2.10", "2", "Linux", 1}, index));
    EXPECT_TRUE(list.Add({"127.0.0.6", "1.3.6.1.4.1.8072.3.2.10", "2", "Linux", 1}, index));
    // An item without a sysObjectID becomes "(Unmanaged Device)" with DEV_HEARTBEAT and an empty
    // version text.
    EXPECT_TRUE(list.Add({"127.0.0.7", "", "-1", "", -1}, index));
    // An unknown sysObjectID with no ifNumber entry shows the suffixed description; version 0
    // reads "V1", and so does the unknown 7 in the next row.
    EXPECT_TRUE(list.Add({"127.0.0.8", "1.3.6.1.4.1.9", "24", "Cisco", 0}, index));
    EXPECT_TRUE(list.Add({"127.0.0.9", "1.3.6.1.4.1.9", "3", "Odd", 7}, index));
    ASSERT_EQ(list.Rows().size(), 4u);
    const auto& r = list.Rows();
    EXPECT_EQ(r[0].deviceType, "Net-SNMP");
    EXPECT_EQ(r[0].versionText, "V2C");
    EXPECT_EQ(r[0].devType, DEV_STANDARD);
    EXPECT_EQ(r[1].deviceType, "(Unmanaged Device)");
    EXPECT_EQ(r[1].versionText, "");
    EXPECT_EQ(r[1].devType, DEV_HEARTBEAT);
    EXPECT_EQ(r[2].description, "Cisco (ifNumber = 24)");
    EXPECT_EQ(r[2].versionText, "V1");
    EXPECT_EQ(r[3].versionText, "V1");

    list.SetSearchCommunity("secret");
    // The name is the type, " - ", then the address; the community is the one set for the search.
    const NewDeviceRequest managed = list.RequestFor(0, index);
    EXPECT_EQ(managed.name, "Net-SNMP - 127.0.0.6");
    EXPECT_EQ(managed.templateTitle, "Net-SNMP");
    EXPECT_EQ(managed.image, "netsnmp.bmp");
    EXPECT_EQ(managed.community, "secret");
    EXPECT_EQ(managed.snmpVersion, 1);
    EXPECT_EQ(managed.devType, DEV_STANDARD);
    const NewDeviceRequest unmanaged = list.RequestFor(1, index);
    EXPECT_EQ(unmanaged.name, "(Unmanaged Device) - 127.0.0.7");
    EXPECT_EQ(unmanaged.devType, DEV_HEARTBEAT);
    // The unmanaged request carries version 0, although its item reported -1.
    EXPECT_EQ(unmanaged.snmpVersion, 0);

    // Removes the row (4 to 3) and records the created address and name.
    list.DeviceCreated(0, "127.0.0.6", "Net-SNMP - 127.0.0.6");
    EXPECT_EQ(list.Rows().size(), 3u);
    ASSERT_EQ(list.Created().size(), 1u);
    EXPECT_EQ(list.Created()[0].second, "Net-SNMP - 127.0.0.6");
    // A second search of the same dialog does not offer the device just made.
    list.ClearRows();
    // After ClearRows, the created address still counts as configured, so Add refuses it.
    EXPECT_FALSE(list.Add({"127.0.0.6", "1.3.6.1.4.1.8072.3.2.10", "2", "Linux", 1}, index));
}

TEST(DiscoveryListTest, VersionTextsAndCodes) {
    // 0, 1 and 2 map to V1, V2C and V2; -1 also gives "V1". In the other direction, "V1" and empty
    // text give 0.
    EXPECT_EQ(VersionText(0), "V1");
    EXPECT_EQ(VersionText(1), "V2C");
    EXPECT_EQ(VersionText(2), "V2");
    EXPECT_EQ(VersionText(-1), "V1");
    EXPECT_EQ(VersionCode("V2C"), 1);
    EXPECT_EQ(VersionCode("V2"), 2);
    EXPECT_EQ(VersionCode("V1"), 0);
    EXPECT_EQ(VersionCode(""), 0);
}

}  // namespace
}  // namespace orvalis::editor::discovery
