// The request layer against a scripted agent on 127.0.0.42:161, which can send what a real agent
// cannot be made to: tooBig, reordered or missing var binds, every value type, silence.

#include "snmp/snmp_class.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sink/message_sink.h"
#include "platform/testing/own_network.h"
#include "raw_reply.h"
#include "snmp/ber.h"
#include "snmp/engine_messages.h"
#include "test_item.h"
#include "test_peers.h"

namespace orvalis::snmp {
namespace {

using test::TestItem;

const IpAddress kAgent{127, 0, 0, 42};

// Renders with LOCALE_INVARIANT, so the expected strings hold on any machine.
std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

// A var bind with a name and type but no value. The tests use it for NULL and for exception
// values, and as the start of other values.
VarBind Bind(const std::string& name, std::uint8_t type) {
    VarBind v;
    v.setName(name);
    v.setType(type);
    return v;
}

// The agent: answers each request with what the script makes of it (nothing when it returns none).
class ScriptedAgentTest : public ::testing::Test {
  protected:
    using Script = std::function<std::optional<SnmpPdu>(const SnmpPdu& request)>;
    // Answers with bytes of its own making instead (none when empty).
    using RawScript = std::function<test::Bytes(const SnmpPdu& request)>;

    // The peer's handler decodes each datagram, records it, and asks the raw script first and the
    // script otherwise. It sends outside the lock, so a slow send does not block Answer or
    // Requests.
    ScriptedAgentTest()
        : m_agent(kAgent, 161,
                  [this](test::Peer& peer, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
                      SnmpPdu request;
                      request.decode(bytes.data(), bytes.size());
                      std::optional<SnmpPdu> reply;
                      test::Bytes raw;
                      {
                          // m_mutex guards the scripts and the request record, which the handler
                          // and the test body (through Answer, AnswerRaw and Requests) share.
                          std::lock_guard lock(m_mutex);
                          m_requests.push_back(request);
                          // A raw script wins over a PDU script; only one of `raw` and `reply` is
                          // filled, so each request gets at most one answer.
                          if (m_raw)
                              raw = m_raw(request);
                          else if (m_script)
                              reply = m_script(request);
                      }
                      // With neither script set, or with a script that returns none, nothing is
                      // sent and the client waits out its timeout.
                      if (reply)
                          peer.socket().sendTo(reply->encode(), from);
                      if (!raw.empty())
                          peer.socket().sendTo(raw, from);
                  }) {
        m_udp.start();
    }

    // Clears any raw script, since in the handler a raw script would shadow the new one.
    void Answer(Script script) {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
        m_raw = nullptr;
    }
    // Leaves m_script in place; the handler uses the raw script as long as it is set.
    void AnswerRaw(RawScript script) {
        std::lock_guard lock(m_mutex);
        m_raw = std::move(script);
    }
    // Returns a copy taken under the lock, so the caller can read it while the handler keeps
    // appending.
    std::vector<SnmpPdu> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // A reply echoing the request with the given status, index and var binds.
    static SnmpPdu Reply(const SnmpPdu& request, LONG status, LONG index, const std::vector<VarBind>& binds) {
        // Copying the request keeps its version, community and request id, which the client needs
        // to match the reply to what it sent.
        SnmpPdu reply = request;
        reply.type = PDU_GET_RESPONSE;
        reply.errorStatus = status;
        reply.errorIndex = index;
        // The request's NULL var binds are dropped; an empty `binds` gives a reply with no var
        // binds at all.
        reply.clearVarBinds();
        for (const auto& b : binds)
            reply.addVarBind(b);
        return reply;
    }

    // The members the handler uses are declared before m_agent, so they are constructed before the
    // peer can call the handler and destroyed after it.
    std::mutex m_mutex;
    Script m_script;
    RawScript m_raw;
    std::vector<SnmpPdu> m_requests;
    test::Peer m_agent;
    Udp m_udp{test::freePort(), 300, 1};
    CSNMPClass m_snmp{500, 1, "127.0.0.42", "public", "", 1};
    // Sentinels no reply writes, so each test can see whether SendItems set them.
    LONG m_status = -7;
    LONG m_index = -7;
};

TEST_F(ScriptedAgentTest, ValuesConvertByTypeWhateverTheOrder) {
    struct Case {
        const char* oid;
        std::function<void(VarBind&)> fill;
        VARTYPE vt;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"1.3.6.1.4.1.1.1", [](VarBind& v) { v.setType(TAG_INTEGER), v.setInteger(-5); }, VT_I4, "-5"},
        {"1.3.6.1.4.1.1.2",
         [](VarBind& v) { v.setType(TAG_OCTET_STRING), v.setText(std::string("AB\0C", 4)); }, VT_BSTR,
         "41 42 00 43"},
        {"1.3.6.1.4.1.1.3", [](VarBind& v) { v.setType(TAG_OID), v.setText("1.3.6.1.4.1.9"); }, VT_BSTR,
         "1.3.6.1.4.1.9"},
        {"1.3.6.1.4.1.1.4",
         [](VarBind& v) {
             v.setType(TAG_IP_ADDRESS), v.setIpAddress({10, 1, 2, 3});
         },
         VT_BSTR, "10.1.2.3"},
        {"1.3.6.1.4.1.1.5", [](VarBind& v) { v.setType(TAG_COUNTER32), v.setUnsigned(3000000000u); }, VT_UI4,
         "3000000000"},
        {"1.3.6.1.4.1.1.6", [](VarBind& v) { v.setType(TAG_GAUGE32), v.setUnsigned(7); }, VT_UI4, "7"},
        {"1.3.6.1.4.1.1.7", [](VarBind& v) { v.setType(TAG_TIMETICKS), v.setUnsigned(100); }, VT_UI4, "100"},
        // UInteger32, as old agents still send it: unsigned, as the other 32-bit counters.
        {"1.3.6.1.4.1.1.8", [](VarBind& v) { v.setType(TAG_UINTEGER32), v.setUnsigned(3000000000u); }, VT_UI4,
         "3000000000"},
        {"1.3.6.1.4.1.1.9", [](VarBind& v) { v.setType(TAG_COUNTER64), v.setCounter64(12345678901234ull); },
         VT_UI8, "12345678901234"},
        // NULL with error status 0, as some agents answer objects they cannot read: no value.
        {"1.3.6.1.4.1.1.10", [](VarBind& v) { v.setType(TAG_NULL); }, VT_EMPTY, ""},
        {"1.3.6.1.4.1.1.11", [](VarBind& v) { v.setType(TAG_OPAQUE), v.setText("x"); }, VT_BSTR, "78"},
        {"1.3.6.1.4.1.1.13",
         [](VarBind& v) { v.setType(TAG_COUNTER64), v.setCounter64(18446744073709551615ull); }, VT_UI8,
         "18446744073709551615"},
        {"1.3.6.1.4.1.1.14",
         [](VarBind& v) { v.setType(TAG_OPAQUE), v.setText(std::string("\x9F\x78\x04\x40\x20\x00\x00", 7)); },
         VT_R4, "2.5"},
        {"1.3.6.1.4.1.1.15",
         [](VarBind& v) {
             v.setType(TAG_OCTET_STRING), v.setText(std::string("\x00\x16\xC7\x02\x6E\xC0", 6));
         },
         VT_BSTR, "00 16 C7 02 6E C0"},
        {"1.3.6.1.4.1.1.12", [](VarBind& v) { v.setType(TAG_NO_SUCH_INSTANCE); }, VT_EMPTY, ""},
    };
    Answer([&](const SnmpPdu& request) {
        std::vector<VarBind> binds;
        // Var binds are sent in reverse, so each value has to find its tag by name, not by
        // position.
        for (auto it = cases.rbegin(); it != cases.rend(); ++it) {  // reversed order
            VarBind v = Bind(it->oid, TAG_NULL);
            it->fill(v);
            binds.push_back(v);
        }
        return Reply(request, 0, 0, binds);
    });
    std::vector<std::unique_ptr<TestItem>> tags;
    ItemList list;
    for (const auto& c : cases) {
        tags.push_back(std::make_unique<TestItem>(c.oid, std::string(".") + c.oid));
        // Each tag starts with "old", so a case that expects VT_EMPTY shows the old value was
        // cleared, not just left unset.
        tags.back()->Give(Variant("old"));
        list.push_back(tags.back().get());
    }
    sink::Capture capture;
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(m_status, 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].oid);
        EXPECT_EQ(tags[i]->Value().vt, cases[i].vt);
        EXPECT_EQ(Text(tags[i]->Value()), cases[i].text);
        // An exception value is a missing object, shown as noSuchName; NULL is no value (genErr).
        const std::string oid = cases[i].oid;
        // Case .12 is noSuchInstance and gets 2. Case .10 is NULL and gets 5. Every other case
        // gets 0.
        EXPECT_EQ(tags[i]->Error(), oid == "1.3.6.1.4.1.1.12" ? 2 : oid == "1.3.6.1.4.1.1.10" ? 5 : 0);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (std::string(cases[i].oid) == "1.3.6.1.4.1.1.13") {
            EXPECT_EQ(tags[i]->Value().ullVal, 18446744073709551615ull);
        }
    }
    // tags[4] is the Counter32 case: 3000000000 stays in ulVal.
    EXPECT_EQ(tags[4]->Value().ulVal, 3000000000u);
    // The request named every tag once, without the leading dot, with NULL values, in list order.
    const auto requests = Requests();
    // One request for all fifteen tags.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, 1);
    EXPECT_EQ(requests[0].community, "public");
    ASSERT_EQ(requests[0].varBindCount(), cases.size());
    EXPECT_EQ(requests[0].varBind(0).name(), "1.3.6.1.4.1.1.1");
    EXPECT_EQ(requests[0].varBind(0).type(), TAG_NULL);
    // Every type has a value form; a missing object is not a fault of the reply.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(ScriptedAgentTest, AVarBindTheReplyLeavesOutIsAnErrorForThatPoll) {
    // An agent that answers fewer var binds than it was asked for: the tags it left out have no
    // value from this poll, and their last one is not current.
    Answer([](const SnmpPdu& request) {
        VarBind v = Bind("1.3.6.1.2.1.1.5.0", TAG_OCTET_STRING);
        v.setText("name");
        return Reply(request, 0, 0, {v});
    });
    TestItem name("n", ".1.3.6.1.2.1.1.5.0"), other("o", ".1.3.6.1.2.1.1.6.0");
    // `other` starts at 5, so the check below shows the missing var bind cleared the old value.
    other.Give(Variant(5));
    ItemList list{&name, &other};
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(Text(name.Value()), "name");
    EXPECT_EQ(name.Error(), 0);
    // The tag the reply left out gets genErr (5) and no value.
    EXPECT_EQ(other.Error(), 5);
    EXPECT_EQ(other.Value().vt, VT_EMPTY);
    // The agent answers it again: good again.
    Answer([](const SnmpPdu& request) {
        VarBind a = Bind("1.3.6.1.2.1.1.5.0", TAG_OCTET_STRING);
        a.setText("name");
        VarBind b = Bind("1.3.6.1.2.1.1.6.0", TAG_OCTET_STRING);
        b.setText("hall 2");
        return Reply(request, 0, 0, {a, b});
    });
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(Text(other.Value()), "hall 2");
    EXPECT_EQ(other.Error(), 0);

    // A single tag: an empty reply, or NULL, is no value either; an exception value is noSuchName.
    struct Single {
        std::vector<VarBind> binds;
        LONG error;
    };
    // Three one-tag replies: no var bind at all gives 5, a NULL value gives 5, and noSuchObject
    // gives 2.
    for (const Single& single : {Single{{}, 5}, Single{{Bind("1.3.6.1.2.1.1.5.0", TAG_NULL)}, 5},
                                 Single{{Bind("1.3.6.1.2.1.1.5.0", TAG_NO_SUCH_OBJECT)}, 2}}) {
        Answer([&](const SnmpPdu& request) { return Reply(request, 0, 0, single.binds); });
        TestItem one("one", ".1.3.6.1.2.1.1.5.0");
        // The stale value must not survive any of the three replies.
        one.Give(Variant("stale"));
        EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, one, false, &m_udp, m_status, m_index));
        EXPECT_EQ(one.Error(), single.error);
        EXPECT_EQ(one.Value().vt, VT_EMPTY);
    }

    // The reply to a write only confirms it: a var bind it leaves out is no failure of the write.
    Answer([](const SnmpPdu& request) { return Reply(request, 0, 0, {}); });
    TestItem written("w", ".1.3.6.1.2.1.1.6.0"), other2("w2", ".1.3.6.1.2.1.1.4.0");
    // A write needs the tag's SNMP type: with type 0 the var bind does not encode (see the
    // refused-set test).
    written.SetSnmpType(TAG_OCTET_STRING);
    other2.SetSnmpType(TAG_OCTET_STRING);
    written.Give(Variant("hall 3"));
    other2.Give(Variant("ops"));
    ItemList writes{&written, &other2};
    EXPECT_TRUE(m_snmp.SendItems(PDU_SET_REQUEST, writes, true, &m_udp, m_status, m_index));
    EXPECT_EQ(written.Error(), 0);
    EXPECT_EQ(other2.Error(), 0);
}

TEST_F(ScriptedAgentTest, BinarySyntaxesAndBinaryTagsShowInTheHexForm) {
    // Six bytes that read as a word but are ifPhysAddress; a text sent to a tag configured as BITS.
    Answer([](const SnmpPdu& request) {
        VarBind mac = Bind("1.3.6.1.2.1.2.2.1.6.2", TAG_OCTET_STRING);
        // Printable bytes under an ifPhysAddress name. Only the hex form shows them as the address
        // they are.
        mac.setText("AbCdEf");
        VarBind bits = Bind("1.3.6.1.4.1.9.9.1.0", TAG_OCTET_STRING);
        bits.setText("AB");
        VarBind text = Bind("1.3.6.1.4.1.9.9.2.0", TAG_OCTET_STRING);
        text.setText("AB");
        return Reply(request, 0, 0, {mac, bits, text});
    });
    TestItem mac("mac", ".1.3.6.1.2.1.2.2.1.6.2"), bits("bits", ".1.3.6.1.4.1.9.9.1.0"),
        text("text", ".1.3.6.1.4.1.9.9.2.0");
    // Configured as binary, so the tag gets the hex form even though its bytes are printable.
    bits.SetBinaryConfigured(true);
    ItemList list{&mac, &bits, &text};
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(Text(mac.Value()), "41 62 43 64 45 66");
    EXPECT_EQ(Text(bits.Value()), "41 42");
    // The same two bytes under a tag with no binary syntax and no binary setting stay text.
    EXPECT_EQ(Text(text.Value()), "AB");
}

TEST_F(ScriptedAgentTest, TooBigGivesEveryTagZeroAndErrorOne) {
    // Status 1 (tooBig), index 0, and no var binds.
    Answer([](const SnmpPdu& request) { return Reply(request, 1, 0, {}); });
    TestItem a("a", ".1.3.6.1.2.1.1.1.0"), b("b", ".1.3.6.1.2.1.1.2.0");
    ItemList list{&a, &b};
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(m_status, 1);
    for (TestItem* t : {&a, &b}) {
        // Every tag gets an I4 zero and error 1.
        EXPECT_EQ(t->Value().vt, VT_I4);
        EXPECT_EQ(t->Value().lVal, 0);
        EXPECT_EQ(t->Error(), 1);
    }
    // A tooBig for the whole request names no single tag, so nothing is set aside.
    EXPECT_FALSE(m_snmp.BadItem());
}

TEST_F(ScriptedAgentTest, ErrorWithIndexZeroIsTheErrorOfEveryTag) {
    // genErr for the request as a whole, as real agents send it; an index past the list counts the same.
    for (LONG index : {0, 3}) {
        SCOPED_TRACE(index);
        Answer([&](const SnmpPdu& request) {
            VarBind a = Bind("1.3.6.1.2.1.1.1.0", TAG_OCTET_STRING);
            a.setText("a");
            VarBind b = Bind("1.3.6.1.2.1.1.2.0", TAG_INTEGER);
            b.setInteger(7);
            return Reply(request, 5, index, {a, b});
        });
        TestItem a("a", ".1.3.6.1.2.1.1.1.0"), b("b", ".1.3.6.1.2.1.1.2.0");
        ItemList list{&a, &b};
        EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
        EXPECT_EQ(m_status, 5);
        for (TestItem* t : {&a, &b}) {
            EXPECT_EQ(t->Error(), 5);
            // The reply carries "a" and 7, but with a nonzero status each tag gets "0", not the
            // value from its var bind.
            EXPECT_EQ(Text(t->Value()), "0");
        }
        EXPECT_FALSE(m_snmp.BadItem());
    }
}

TEST_F(ScriptedAgentTest, TooLargeListIsLeftToItsOwnerToSplit) {
    TestItem a("a", ".1.3.6.1.2.1.1.1.0"), b("b", ".1.3.6.1.2.1.1.2.0");
    a.Give(Variant("kept"));
    ItemList list{&a, &b};
    Answer([](const SnmpPdu& request) { return Reply(request, 1, 0, {}); });
    // With splitting on, tooBig leaves the tags alone and only sets TooBig(), so the owner can
    // split the list and retry.
    m_snmp.SetSplitOnTooBig(true);
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_TRUE(m_snmp.TooBig());
    // No tag is written, and "kept" survives.
    EXPECT_EQ(a.writes + b.writes, 0);
    EXPECT_EQ(Text(a.Value()), "kept");

    // A request too large to send at all: nothing goes out, the owner splits it.
    std::vector<std::unique_ptr<TestItem>> many;
    ItemList big;
    // 120 tags with long OIDs make a request too large to send, so TooBig() is set without any
    // datagram going out.
    for (int i = 0; i < 120; ++i) {
        many.push_back(std::make_unique<TestItem>("t" + std::to_string(i),
                                                  ".1.3.6.1.4.1.99999.1.2.3.4.5.6.7." + std::to_string(i)));
        big.push_back(many.back().get());
    }
    const std::size_t sent = Requests().size();
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, big, false, &m_udp, m_status, m_index));
    EXPECT_TRUE(m_snmp.TooBig());
    EXPECT_EQ(Requests().size(), sent);
    // A single tag cannot be split: it shows tooBig.
    ItemList one{&b};
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, one, false, &m_udp, m_status, m_index));
    EXPECT_FALSE(m_snmp.TooBig());
    EXPECT_EQ(b.Error(), 1);
    // Not splitting: every tag shows it, as before.
    m_snmp.SetSplitOnTooBig(false);
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, big, false, &m_udp, m_status, m_index));
    EXPECT_FALSE(m_snmp.TooBig());
    EXPECT_EQ(many[0]->Error(), 1);
    EXPECT_EQ(many[119]->Error(), 1);
}

TEST_F(ScriptedAgentTest, RepliesLargerThanTheStackSendsAreRead) {
    // 24 long texts: a reply of about 7 kB, which IP fragments.
    std::vector<std::unique_ptr<TestItem>> tags;
    ItemList list;
    // 24 var binds of 300 bytes each is at least 7200 bytes of values alone, more than one
    // datagram's worth before IP fragments it.
    for (int i = 0; i < 24; ++i) {
        tags.push_back(std::make_unique<TestItem>("t", ".1.3.6.1.2.1.2.2.1.2." + std::to_string(i + 1)));
        list.push_back(tags.back().get());
    }
    AnswerRaw([](const SnmpPdu& request) {
        std::vector<test::RawBind> binds;
        for (std::size_t i = 0; i < request.varBindCount(); ++i) {
            binds.push_back({std::string(request.varBind(static_cast<std::ptrdiff_t>(i)).name()),
                             TAG_OCTET_STRING,
                             test::text(std::string(300, static_cast<char>('a' + i % 26)))});
        }
        return test::rawResponse(request, 0, 0, binds);
    });
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(Text(tags[23]->Value()), std::string(300, 'x'));
    EXPECT_EQ(tags[23]->Error(), 0);
}

TEST_F(ScriptedAgentTest, PaddedIntegersAreReadAndUndecodableRepliesReportedOnce) {
    TestItem a("a", ".1.3.6.1.2.1.1.7.0");
    ItemList list{&a};
    // -2147483648 with a redundant sign byte, as some agents send it.
    const auto padded = [](const SnmpPdu& request) {
        return test::rawResponse(request, 0, 0, {{"1.3.6.1.2.1.1.7.0", TAG_INTEGER, {0xFF, 0x80, 0, 0, 0}}});
    };
    // A value no INTEGER can hold: the reply does not decode.
    const auto undecodable = [](const SnmpPdu& request) {
        return test::rawResponse(request, 0, 0, {{"1.3.6.1.2.1.1.7.0", TAG_INTEGER, {0x01, 0x80, 0, 0, 0}}});
    };
    sink::Capture capture;
    AnswerRaw(padded);
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(a.Value().vt, VT_I4);
    // Written as -2147483647 - 1, because 2147483648 does not fit an int and so cannot be negated
    // as a literal.
    EXPECT_EQ(a.Value().lVal, -2147483647 - 1);
    EXPECT_TRUE(capture.Texts().empty());

    // The exact text expected for each report of an undecodable reply.
    const std::string report =
        "CSNMPClass::SendItems:  reply cannot be decoded!  ipAddress=127.0.0.42,  SnmpException=2.  The "
        "device "
        "shows as not responding until its replies decode.\n";
    // Once per device while its replies do not decode, again after one did.
    for (const RawScript& script : std::vector<RawScript>{undecodable, undecodable, padded, undecodable}) {
        AnswerRaw(script);
        // The result is not checked; only the reports and the request count matter here.
        m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index);
    }
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{report, report}));
    // An undecodable reply is not waited out: each exchange sent one request.
    EXPECT_EQ(Requests().size(), 5u);
}

TEST_F(ScriptedAgentTest, UnexpectedTypesAreReportedOncePerTag) {
    // Read, an exception value is the object missing (noSuchName), which is no fault of the reply.
    TestItem a("a", ".1.3.6.1.2.1.1.1.0");
    sink::Capture capture;
    Answer([](const SnmpPdu& request) {
        // endOfMibView in answer to a read gives noSuchName and no report.
        return Reply(request, 0, 0, {Bind("1.3.6.1.2.1.1.1.0", TAG_END_OF_MIB_VIEW)});
    });
    m_snmp.SendItems(PDU_GET_REQUEST, a, false, &m_udp, m_status, m_index);
    EXPECT_EQ(a.Error(), 2);
    EXPECT_TRUE(capture.Texts().empty());
    // The reply to a write that echoes a value without a value form is reported, once per tag.
    a.SetSnmpType(TAG_INTEGER);
    a.Give(Variant(1));
    // Three writes whose reply echoes endOfMibView give one report, not three.
    for (int write = 0; write < 3; ++write) {
        m_snmp.SendItems(PDU_SET_REQUEST, a, true, &m_udp, m_status, m_index);
    }
    ASSERT_EQ(capture.Texts().size(), 1u);
    // asnType is the tag of the echoed endOfMibView value, and item is the tag's name.
    EXPECT_EQ(capture.Texts()[0],
              "CSNMPClass::GetValueFromVarBindListByIndex:  unexpected ASN type!  i=0  asnType=130  item=a");
    // A good value in between lets the next one be reported again.
    Answer([](const SnmpPdu& request) {
        VarBind v = Bind("1.3.6.1.2.1.1.1.0", TAG_INTEGER);
        v.setInteger(1);
        return Reply(request, 0, 0, {v});
    });
    // A good INTEGER value clears the state that held back the report.
    m_snmp.SendItems(PDU_SET_REQUEST, a, true, &m_udp, m_status, m_index);
    Answer([](const SnmpPdu& request) {
        return Reply(request, 0, 0, {Bind("1.3.6.1.2.1.1.1.0", TAG_END_OF_MIB_VIEW)});
    });
    m_snmp.SendItems(PDU_SET_REQUEST, a, true, &m_udp, m_status, m_index);
    // One report from the first series and one after the good value.
    EXPECT_EQ(capture.Texts().size(), 2u);
}

// No script is set, so the agent records the request but never answers, and SendItems returns
// false once its wait is over.
TEST_F(ScriptedAgentTest, NoReplyGivesZeroAndErrorThree) {
    TestItem a("a", ".1.3.6.1.2.1.1.1.0"), b("b", ".1.3.6.1.2.1.1.2.0");
    // The old value is replaced by an I4 zero, just as b's empty value is.
    a.Give(Variant("kept?"));
    ItemList list{&a, &b};
    EXPECT_FALSE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(m_status, 3);
    // Index -1 with status 3: no reply means no index to report.
    EXPECT_EQ(m_index, -1);
    for (TestItem* t : {&a, &b}) {
        EXPECT_EQ(t->Value().vt, VT_I4);
        EXPECT_EQ(t->Value().lVal, 0);
        EXPECT_EQ(t->Error(), 3);
    }
    // Without a transport nothing is sent and the tags get the same.
    TestItem single("s", ".1.3.6.1.2.1.1.1.0");
    // With a null transport, nothing is sent. The tag gets error 3 but no value, unlike the I4
    // zero after a timeout.
    EXPECT_FALSE(m_snmp.SendItems(PDU_GET_REQUEST, single, false, nullptr, m_status, m_index));
    EXPECT_EQ(single.Error(), 3);
    EXPECT_EQ(single.Value().vt, VT_EMPTY);
    // Only the timed-out request above reached the agent.
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(ScriptedAgentTest, RejectedTagCountsOnlyTagsInTheRequest) {
    // The second tag is inactive and not requested: the agent's index 2 means the third tag.
    Answer([](const SnmpPdu& request) {
        // Echoes each requested name with value i + 1, its 1-based position in the request.
        std::vector<VarBind> binds;
        for (std::size_t i = 0; i < request.varBindCount(); ++i) {
            VarBind v = request.varBind(static_cast<std::ptrdiff_t>(i));
            v.setType(TAG_INTEGER);
            v.setInteger(static_cast<std::int32_t>(i + 1));
            binds.push_back(v);
        }
        return Reply(request, 2, 2, binds);
    });
    // The third constructor argument 0 makes `off` inactive, so only a, c and d go out.
    TestItem a("a", ".1.3.6.1.4.1.2.1"), off("off", ".1.3.6.1.4.1.2.2", 0), c("c", ".1.3.6.1.4.1.2.3"),
        d("d", ".1.3.6.1.4.1.2.4");
    off.Give(Variant("asleep"));
    ItemList list{&a, &off, &c, &d};
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_EQ(Requests().at(0).varBindCount(), 3u);
    EXPECT_EQ(a.Error(), 0);
    EXPECT_EQ(a.Value().lVal, 1);
    EXPECT_EQ(c.Error(), 2);
    // c gets 2 because it is the second var bind sent, not the third tag in the list.
    EXPECT_EQ(c.Value().lVal, 2);
    // Tags after the rejected one and the inactive tag are not written.
    EXPECT_EQ(d.writes, 0);
    EXPECT_EQ(off.writes, 0);
    // The rejected tag moves to the front of the list, as with the real agent.
    EXPECT_EQ(list.front(), &c);
    EXPECT_TRUE(m_snmp.BadItem());
}

TEST_F(ScriptedAgentTest, GetNextFollowsTheWalkBase) {
    CSNMPClass walker(500, 1, "127.0.0.42", "public", ".1.3.6.1.2.1.2.2.1.2", 0);
    TestItem scratch("Temp", ".1.3.6.1.2.1.2.2.1.2");
    // A nonzero status comes with error index 1, and the value is always "lo" under the given
    // name.
    const auto answerWith = [this](LONG status, std::string nextName) {
        Answer([=](const SnmpPdu& request) {
            VarBind v = Bind(nextName, TAG_OCTET_STRING);
            v.setText("lo");
            return Reply(request, status, status ? 1 : 0, {v});
        });
    };
    answerWith(0, "1.3.6.1.2.1.2.2.1.2.1");
    ASSERT_TRUE(walker.SendItems(PDU_GET_NEXT_REQUEST, scratch, false, &m_udp, m_status, m_index));
    EXPECT_EQ(walker.NextOid(), ".1.3.6.1.2.1.2.2.1.2.1");
    EXPECT_EQ(walker.NextType(), TAG_OCTET_STRING);
    EXPECT_EQ(Text(scratch.Value()), "lo");

    // An error inside the base still counts as an answer; outside it ends the walk.
    answerWith(2, "1.3.6.1.2.1.2.2.1.2.1");
    EXPECT_TRUE(walker.SendItems(PDU_GET_NEXT_REQUEST, scratch, false, &m_udp, m_status, m_index));
    // The same status with a name outside the base ends the walk: false, and NextOid keeps its
    // last accepted value.
    answerWith(2, "1.3.6.1.2.1.2.2.1.3.1");
    EXPECT_FALSE(walker.SendItems(PDU_GET_NEXT_REQUEST, scratch, false, &m_udp, m_status, m_index));
    EXPECT_EQ(walker.NextOid(), ".1.3.6.1.2.1.2.2.1.2.1");  // only accepted replies move it
    EXPECT_EQ(scratch.Error(), 2);
}

TEST_F(ScriptedAgentTest, GetNextForAListSendsNothing) {
    sink::Capture capture;
    TestItem a("a", ".1.3.6.1.2.1.1.1.0");
    ItemList list{&a};
    // GetNext needs a single tag. For a list it sends nothing, writes no tag, and reports an
    // unknown exception.
    EXPECT_FALSE(m_snmp.SendItems(PDU_GET_NEXT_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(a.writes, 0);
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{
                                   "CSNMPClass::SendItems:  unknown exception!  ipAddress=127.0.0.42.\n"});
}

TEST_F(ScriptedAgentTest, SetSendsTypedValues) {
    // The agent echoes the request's var binds, so `sent` below shows how each value was encoded.
    Answer([](const SnmpPdu& request) {
        std::vector<VarBind> binds;
        for (std::size_t i = 0; i < request.varBindCount(); ++i)
            binds.push_back(request.varBind(static_cast<std::ptrdiff_t>(i)));
        return Reply(request, 0, 0, binds);
    });
    struct Case {
        BYTE type;
        Variant value;
        std::function<void(const VarBind&)> check;
    };
    // A VT_I2 variant, to show a short integer is widened into the INTEGER value.
    Variant shortValue;
    shortValue.vt = VT_I2;
    shortValue.iVal = -3;
    const std::vector<Case> cases = {
        {TAG_INTEGER, Variant(-42), [](const VarBind& v) { EXPECT_EQ(v.intValue(), -42); }},
        {TAG_INTEGER, shortValue, [](const VarBind& v) { EXPECT_EQ(v.intValue(), -3); }},
        {TAG_GAUGE32, Variant("17"), [](const VarBind& v) { EXPECT_EQ(v.unsignedValue(), 17u); }},
        {TAG_OCTET_STRING, Variant("text"), [](const VarBind& v) { EXPECT_EQ(v.octetsValue(), "text"); }},
        {TAG_OID, Variant(".1.3.6.1.4.1.9"),
         [](const VarBind& v) { EXPECT_EQ(v.textValue(), "1.3.6.1.4.1.9"); }},
        {TAG_IP_ADDRESS, Variant("192.168.1.20"),
         [](const VarBind& v) {
             EXPECT_EQ(v.ipValue(), (IpAddress{192, 168, 1, 20}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        TestItem tag("t", ".1.3.6.1.4.1.3.1.0");
        tag.SetSnmpType(c.type);
        tag.Give(c.value);
        const auto before = Requests().size();
        // Each write is exactly one request, and the var bind carries the type set by SetSnmpType.
        ASSERT_TRUE(m_snmp.SendItems(PDU_SET_REQUEST, tag, true, &m_udp, m_status, m_index));
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const SnmpPdu& sent = requests.back();
        EXPECT_EQ(sent.type, PDU_SET_REQUEST);
        ASSERT_EQ(sent.varBindCount(), 1u);
        EXPECT_EQ(sent.varBind(0).type(), c.type);
        c.check(sent.varBind(0));
        EXPECT_EQ(tag.Error(), 0);
    }
}

TEST_F(ScriptedAgentTest, BadSetValuesAreRefusedBeforeSending) {
    struct Case {
        BYTE type;
        Variant value;
        const char* text;
    };
    // Each bad value is reported and refused before any request is sent, with the SnmpException
    // number shown in the expected text.
    const std::vector<Case> cases = {
        {TAG_INTEGER, Variant("abc"),
         "CSNMPClass::SendItems:  SNMP Exception!  ipAddress=127.0.0.42,  SnmpException=4.\n"},
        {TAG_OID, Variant("not.an.oid"),
         "CSNMPClass::SendItems:  SNMP Exception!  ipAddress=127.0.0.42,  SnmpException=2.\n"},
        {TAG_IP_ADDRESS, Variant("300.1.1.1"),
         "CSNMPClass::SendItems:  SNMP Exception!  ipAddress=127.0.0.42,  SnmpException=1.\n"},
        // A tag whose type was never set: reported, and its var bind does not encode.
        {0, Variant(1), "CSNMPClass::SetVarBindValue:  unknown ASN type!  varBind.type()=0  varValue=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sink::Capture capture;
        TestItem tag("t", ".1.3.6.1.4.1.3.1.0");
        tag.SetSnmpType(c.type);
        tag.Give(c.value);
        EXPECT_FALSE(m_snmp.SendItems(PDU_SET_REQUEST, tag, true, &m_udp, m_status, m_index));
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{c.text});
        // A refused write leaves the tag unwritten.
        EXPECT_EQ(tag.writes, 0);
    }
    // None of the four writes reached the agent.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ScriptedAgentTest, SetOfTypeWithoutValueFormGoesOutEmpty) {
    Answer([](const SnmpPdu& request) { return Reply(request, 0, 0, {}); });
    sink::Capture capture;
    TestItem tag("t", ".1.3.6.1.4.1.3.1.0");
    // Counter64 has no value form for a write, so it is reported and the var bind goes out with
    // the value 0 instead of 12.
    tag.SetSnmpType(TAG_COUNTER64);
    tag.Give(Variant(12));
    EXPECT_TRUE(m_snmp.SendItems(PDU_SET_REQUEST, tag, true, &m_udp, m_status, m_index));
    EXPECT_EQ(capture.Texts(),
              std::vector<std::string>{
                  "CSNMPClass::SetVarBindValue:  unknown ASN type!  varBind.type()=70  varValue=12"});
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].varBind(0).counter64Value(), 0u);
}

TEST_F(ScriptedAgentTest, BadOidsAndHostsAreReportedNotSent) {
    // Runs only when the resolver reports no problem, since the host lookups below depend on it.
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    sink::Capture capture;
    // An OID with a non-numeric arc is reported, and nothing is sent.
    TestItem bad("bad", ".1.3.six.1");
    EXPECT_FALSE(m_snmp.SendItems(PDU_GET_REQUEST, bad, false, &m_udp, m_status, m_index));
    EXPECT_EQ(bad.writes, 0);

    // A host that does not resolve gives two reports: the failed lookup, then the exception from
    // SendItems.
    CSNMPClass nowhere(500, 1, "no-such-host.invalid", "public", "", 0);
    TestItem good("good", ".1.3.6.1.2.1.1.1.0");
    EXPECT_FALSE(nowhere.SendItems(PDU_GET_REQUEST, good, false, &m_udp, m_status, m_index));
    // Neither the bad OID nor the unresolved host produced a request.
    EXPECT_TRUE(Requests().empty());

    const auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "CSNMPClass::SendItems:  SNMP Exception!  ipAddress=127.0.0.42,  SnmpException=2.\n");
    EXPECT_EQ(
        texts[1].rfind(
            "Winsock2::GetIpForHostName:  gethostbyname for hostname 'no-such-host.invalid' failed:  ", 0),
        0u);
    EXPECT_EQ(texts[2],
              "CSNMPClass::SendItems:  SNMP Exception!  ipAddress=no-such-host.invalid,  SnmpException=1.\n");
}

TEST_F(ScriptedAgentTest, ListFollowsTagsWhoseOidsChanged) {
    // Each value is the last arc of its var bind's name, so a stale name shows in the value.
    Answer([](const SnmpPdu& request) {
        std::vector<VarBind> binds;
        for (std::size_t i = 0; i < request.varBindCount(); ++i) {
            VarBind v = request.varBind(static_cast<std::ptrdiff_t>(i));
            const std::string name(v.name());
            v.setType(TAG_INTEGER);
            // Each value is the last arc of its name, so a name that was not updated shows up as a
            // wrong value.
            v.setInteger(std::stoi(name.substr(name.rfind('.') + 1)));
            binds.push_back(v);
        }
        return Reply(request, 0, 0, binds);
    });
    TestItem a("a", ".1.3.6.1.4.1.2.1"), b("b", ".1.3.6.1.4.1.2.2"), c("c", ".1.3.6.1.4.1.2.3");
    ItemList list{&a, &b, &c};
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    // Same length, another arc; the same name without its dot; a tag that moved to another position.
    a.SetOid(".1.3.6.1.4.1.2.7");
    b.SetOid("1.3.6.1.4.1.2.2");
    list = {&c, &a, &b};
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[1].varBindCount(), 3u);
    // The second request names each tag's current OID in the new list order.
    EXPECT_EQ(requests[1].varBind(0).name(), "1.3.6.1.4.1.2.3");
    EXPECT_EQ(requests[1].varBind(1).name(), "1.3.6.1.4.1.2.7");
    EXPECT_EQ(requests[1].varBind(2).name(), "1.3.6.1.4.1.2.2");
    EXPECT_EQ(a.Value().lVal, 7);
    EXPECT_EQ(b.Value().lVal, 2);
    EXPECT_EQ(c.Value().lVal, 3);
    // a was written in both polls, so its new OID did not cause it to be skipped.
    EXPECT_EQ(a.writes, 2);
    // A tag that keeps its position and gets another OID.
    c.SetOid(".1.3.6.1.4.1.2.9");
    ASSERT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    ASSERT_EQ(Requests().size(), 3u);
    EXPECT_EQ(Requests()[2].varBind(0).name(), "1.3.6.1.4.1.2.9");
    EXPECT_EQ(c.Value().lVal, 9);
}

TEST_F(ScriptedAgentTest, HostThatDidNotResolveIsTriedAgain) {
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    sink::Capture capture;
    CSNMPClass nowhere(500, 1, "no-such-host.invalid", "public", "", 0);
    TestItem good("good", ".1.3.6.1.2.1.1.1.0");
    // Two calls for one host: each fails.
    EXPECT_FALSE(nowhere.SendItems(PDU_GET_REQUEST, good, false, &m_udp, m_status, m_index));
    EXPECT_FALSE(nowhere.SendItems(PDU_GET_REQUEST, good, false, &m_udp, m_status, m_index));
    std::size_t lookups = 0;
    for (const auto& text : capture.Texts()) {
        lookups += text.rfind("Winsock2::GetIpForHostName:", 0) == 0 ? 1 : 0;
    }
    // Two lookups: a host that did not resolve is not cached as failed, but looked up again on the
    // next call.
    EXPECT_EQ(lookups, 2u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ScriptedAgentTest, EmptyListSucceedsWithoutSending) {
    // Third argument 0: the only tag is inactive, so the list has nothing to send.
    TestItem off("off", ".1.3.6.1.2.1.1.1.0", 0);
    ItemList list{&off};
    // A list with nothing to send succeeds without sending a request.
    EXPECT_TRUE(m_snmp.SendItems(PDU_GET_REQUEST, list, false, &m_udp, m_status, m_index));
    EXPECT_TRUE(Requests().empty());
}

TEST(HostNameCache, ResolvesOnceAndMapsBack) {
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    // A name resolves to its address, and an address comes back as itself.
    EXPECT_EQ(CSNMPClass::ResolveHost("localhost"), "127.0.0.1");
    EXPECT_EQ(CSNMPClass::ResolveHost("127.0.0.9"), "127.0.0.9");
    // HostForAddress maps a resolved address back to its name, and returns an address it does not
    // know as it was given.
    EXPECT_EQ(CSNMPClass::HostForAddress("127.0.0.1"), "localhost");
    EXPECT_EQ(CSNMPClass::HostForAddress("127.0.0.77"), "127.0.0.77");
    // A host that does not resolve is kept as it is, and not remembered.
    sink::Capture capture;
    EXPECT_EQ(CSNMPClass::ResolveHost("no-such-host.invalid"), "no-such-host.invalid");
    EXPECT_EQ(CSNMPClass::ResolveHost("no-such-host.invalid"), "no-such-host.invalid");
    // Two lookups and two reports: a failed name is not remembered.
    EXPECT_EQ(capture.Texts().size(), 2u);
}

}  // namespace
}  // namespace orvalis::snmp
