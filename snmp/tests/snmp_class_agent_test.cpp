// The request layer against net-snmp's snmpd on 127.0.0.41:161.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sink/message_sink.h"
#include "snmp/snmp_class.h"
#include "snmpd_fixture.h"
#include "test_item.h"
#include "test_peers.h"

namespace orvalis::snmp {
namespace {

using test::TestItem;

// Renders a VARIANT through VariantToText with LOCALE_INVARIANT, so the expected strings below
// compare the same way on any machine.
std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

class SnmpdRequestTest : public ::testing::Test {
  protected:
    test::SnmpdAgent m_agent{"127.0.0.41"};
    Udp m_udp{test::freePort(), 1000, 2};
    // -7 is a value no reply writes, so a test can see whether SendItems set m_status and m_index
    // at all.
    LONG m_status = -7;
    LONG m_index = -7;

    // Every test sends through m_udp, so it is started before any test body runs.
    void SetUp() override { m_udp.start(); }

    // Makes one TestItem per OID, named tag1, tag2 and so on in OID order, and appends its raw
    // pointer to `list`. The returned vector owns the items, so the caller must keep it alive
    // while `list` is in use.
    std::vector<std::unique_ptr<TestItem>> Tags(const std::vector<std::string>& oids, ItemList& list) {
        std::vector<std::unique_ptr<TestItem>> tags;
        for (const auto& oid : oids) {
            tags.push_back(std::make_unique<TestItem>("tag" + std::to_string(tags.size() + 1), oid));
            list.push_back(tags.back().get());
        }
        return tags;
    }
};

TEST_F(SnmpdRequestTest, UnknownOidInV1ListIsSetAsideAndTheRestPolledAgain) {
    // The last argument is 0 here, the SNMPv1 case this test is named for; the next test passes 1
    // for SNMPv2c.
    CSNMPClass snmp(1000, 2, "127.0.0.41", "public", "", 0);
    ItemList list;
    // Ten OIDs, and the fourth, .1.3.6.1.2.1.1.99.0, is the one the agent does not have; the
    // others are known objects.
    auto tags = Tags({".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.99.0",
                      ".1.3.6.1.2.1.1.4.0", ".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.6.0",
                      ".1.3.6.1.2.1.2.2.1.2.1", ".1.3.6.1.2.1.2.1.0", ".1.3.6.1.4.1.99999.2.0"},
                     list);
    ASSERT_TRUE(snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    // noSuchName (2), and the 1-based index 4 names the fourth var bind of the request.
    EXPECT_EQ(m_status, 2);
    EXPECT_EQ(m_index, 4);
    // Tags ahead of the rejected one are written once, with no error.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tags[i]->writes, 1) << i;
        EXPECT_EQ(tags[i]->Error(), 0) << i;
    }
    // An SNMPv1 agent answers an error with the request's var binds: the NULLs come back.
    EXPECT_EQ(tags[0]->Value().vt, VT_EMPTY);
    EXPECT_EQ(tags[3]->Error(), 2);
    EXPECT_EQ(tags[3]->Value().vt, VT_EMPTY);
    // Tags after the rejected one are left alone: the rejection stops the reply from being applied
    // to them.
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(tags[i]->writes, 0) << i;
    // BadItem reports the rejection, and the rejected tag moves to the front. The others keep
    // their order, so tags[0] is now second and tags[4] is fifth.
    EXPECT_TRUE(snmp.BadItem());
    ASSERT_EQ(list.front(), tags[3].get());
    std::vector<CItemBase*> order(list.begin(), list.end());
    EXPECT_EQ(order[1], tags[0].get());
    EXPECT_EQ(order[4], tags[4].get());

    // As the poll list does: the rejected tag goes aside and the rest is fetched anew.
    list.pop_front();
    // Nine tags this time, none of them unknown, so the status is 0 and each tag gets a value.
    ASSERT_TRUE(snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(m_status, 0);
    EXPECT_FALSE(snmp.BadItem());
    for (CItemBase* tag : list)
        EXPECT_EQ(static_cast<TestItem*>(tag)->Error(), 0) << tag->Id();
    EXPECT_EQ(Text(tags[0]->Value()), "Orvalis test agent");
    EXPECT_EQ(Text(tags[6]->Value()), "lab");
    EXPECT_EQ(Text(tags[7]->Value()), "lo");
    EXPECT_EQ(tags[9]->Value().vt, VT_UI4);
    // A value above the largest 32-bit signed integer keeps all of its digits in ulVal.
    EXPECT_EQ(tags[9]->Value().ulVal, 3000000000u);
}

TEST_F(SnmpdRequestTest, TypedValuesArriveAsTheirVariantTypes) {
    CSNMPClass snmp(1000, 2, "127.0.0.41", "public", "", 1);
    struct Case {
        const char* oid;
        VARTYPE vt;
        const char* text;  // nullptr: any
    };
    const std::vector<Case> cases = {
        {".1.3.6.1.2.1.1.5.0", VT_BSTR, "agent31"},
        {".1.3.6.1.2.1.1.2.0", VT_BSTR, "1.3.6.1.4.1.8072.3.2.10"},
        {".1.3.6.1.2.1.1.3.0", VT_UI4, nullptr},
        {".1.3.6.1.2.1.2.2.1.3.1", VT_I4, "24"},
        // 41 00 42: a zero byte inside, so the bytes in the hex form.
        {".1.3.6.1.4.1.99999.1.0", VT_BSTR, "41 00 42"},
        {".1.3.6.1.4.1.99999.2.0", VT_UI4, "3000000000"},
        {".1.3.6.1.4.1.99999.3.0", VT_UI8, "12345678901234"},
        // laLoadFloat.1, the 1-minute load average as an Opaque float.
        {".1.3.6.1.4.1.2021.10.1.6.1", VT_R4, nullptr},
        {".1.3.6.1.4.1.99999.4.0", VT_BSTR, "10.1.2.3"},
        {".1.3.6.1.4.1.99999.5.0", VT_BSTR, "1.3.6.1.4.1.8072.3.2.10"},
        {".1.3.6.1.2.1.2.2.1.5.1", VT_UI4, "10000000"},
        {".1.3.6.1.4.1.99999.77.0", VT_EMPTY, ""},  // noSuchObject in SNMPv2c
    };
    ItemList list;
    std::vector<std::string> oids;
    for (const auto& c : cases)
        oids.push_back(c.oid);
    auto tags = Tags(oids, list);
    // Collects what the code reports while in scope; it must stay empty, because every case here
    // is an expected value, not a fault.
    sink::Capture capture;
    ASSERT_TRUE(snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(m_status, 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].oid);
        // The SNMPv2c agent's noSuchObject shows as noSuchName, as an SNMPv1 agent would say.
        EXPECT_EQ(tags[i]->Error(), i + 1 == cases.size() ? 2 : 0);
        EXPECT_EQ(tags[i]->Value().vt, cases[i].vt);
        if (cases[i].text) {
            EXPECT_EQ(Text(tags[i]->Value()), cases[i].text);
        }
    }
    // The noSuchObject case is counted as a missing object, not as a fault of the reply.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(SnmpdRequestTest, GetNextWalksIfDescrToTheEndOfTheColumn) {
    const std::string base = ".1.3.6.1.2.1.2.2.1.2";
    // A plain Get of ifNumber first, so the walk can be checked against the number of interfaces.
    CSNMPClass count(1000, 2, "127.0.0.41", "public", "", 0);
    TestItem ifNumber("ifNumber", ".1.3.6.1.2.1.2.1.0");
    ASSERT_TRUE(count.SendItems(PDU_GET_REQUEST, ifNumber, false, &m_udp, m_status, m_index));
    ASSERT_EQ(ifNumber.Value().vt, VT_I4);

    // The fifth constructor argument is the walk base; GetNext replies are judged against it.
    CSNMPClass walker(1000, 2, "127.0.0.41", "public", base, 0);
    TestItem scratch("Temp", base);
    std::vector<std::string> rows;
    // Each step asks for the OID after scratch's. The loop ends when SendItems fails or when the
    // next OID leaves the base's prefix, and scratch is then moved to that OID for the following
    // step.
    while (walker.SendItems(PDU_GET_NEXT_REQUEST, scratch, false, &m_udp, m_status, m_index)) {
        ASSERT_EQ(m_status, 0);
        if (walker.NextOid().compare(0, base.size(), base) != 0)
            break;
        ASSERT_EQ(walker.NextType(), TAG_OCTET_STRING);
        rows.push_back(Text(scratch.Value()));
        scratch.SetOid(walker.NextOid());
        // Stops a walk that never leaves the base after 1000 rows, instead of looping forever.
        ASSERT_LT(rows.size(), 1000u);
    }
    // One row for each interface: the walk's row count equals ifNumber.
    EXPECT_EQ(static_cast<LONG>(rows.size()), ifNumber.Value().lVal);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "lo");
    EXPECT_EQ(walker.NextOid().rfind(".1.3.6.1.2.1.2.2.1.3.", 0), 0u);  // first ifType: left the column
}

}  // namespace
}  // namespace orvalis::snmp
