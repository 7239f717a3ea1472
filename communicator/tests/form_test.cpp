// The communicator's form against a recording control interface: the button and hint rule, the
// type tables and set conversions, what each button asks of the server and what it shows, and
// bad input that must never reach a device.

#include <gtest/gtest.h>

#include "communicator/registration.h"
#include "communicator/snmp_types.h"
#include "communicator/talkstaff_form.h"
#include "fake_server.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"

namespace orvalis::communicator {
namespace {

using test::FakeServer;

// The form is built with a factory that counts each call in creations. While unreachable is set
// the factory fails with CO_E_SERVER_EXEC_FAILURE; otherwise it hands out the one FakeServer. A
// test can thus take the server away and bring it back.
class FormTest : public ::testing::Test {
  protected:
    // holder keeps a reference on the fake, so the raw pointer server stays valid through every
    // connection the form makes and after the form is reset.
    FormTest() : server(new FakeServer), holder(server) {
        form = std::make_unique<CTalkstaffForm>([this](ComPtr<IServerInterface>* out) {
            ++creations;
            if (unreachable)
                return HRESULT(CO_E_SERVER_EXEC_FAILURE);
            *out = ComPtr<IServerInterface>(server);
            return S_OK;
        });
    }
    // Fills the three required fields with blanks around them, to exercise trimming, and sets the
    // access, read-write by default. UpdateButtons is then called so the buttons and hint are
    // recomputed from the fields just written.
    void Fill(int access = kAccessReadWrite) {
        FormFields& f = form->Fields();
        f.host = " 127.0.0.5 ";
        f.community = "public ";
        f.objectId = " .1.3.6.1.2.1.1.5.0";
        f.access = access;
        form->UpdateButtons();
    }

    // Lets tests read the fake's recorded calls and set its answers directly; ownership stays with
    // holder.
    FakeServer* server;
    ComPtr<FakeServer> holder;
    // AnUnreachableServerIsToldAndTheFormStaysUsable compares this count to prove that a failed
    // call makes the next press create the server anew.
    int creations = 0;
    bool unreachable = false;
    // Declared last, so it is destroyed first: the form, and the factory capturing this, are gone
    // before holder drops the fake.
    std::unique_ptr<CTalkstaffForm> form;
};

// A fresh form shows the empty-field hint and has every button off.
TEST_F(FormTest, ButtonsAndHintFollowTheRequiredFieldsAndTheAccess) {
    EXPECT_EQ(form->Fields().hint, "IP Address, SNMP Community or SNMP Object Identifier field is empty.");
    EXPECT_FALSE(form->Buttons().get || form->Buttons().getNext || form->Buttons().set);
    struct Case {
        int access;
        ButtonStates buttons;
        const char* hint;
    } cases[] = {
        {kAccessReadWrite, {true, true, true}, ""},
        {kAccessReadOnly, {true, true, false}, "Object Id is a read-only point"},
        {kAccessWriteOnly, {false, false, true}, "Object Id is a write-only point"},
    };
    // Read-only turns off only Set; write-only turns off Get and Get Next and keeps Set. Each case
    // shows its own hint, and read-write shows none.
    for (const Case& c : cases) {
        Fill(c.access);
        EXPECT_EQ(form->Buttons().get, c.buttons.get) << c.access;
        EXPECT_EQ(form->Buttons().getNext, c.buttons.getNext) << c.access;
        EXPECT_EQ(form->Buttons().set, c.buttons.set) << c.access;
        EXPECT_EQ(form->Fields().hint, c.hint);
    }
    // The fields are trimmed; a host of blanks is empty.
    EXPECT_EQ(form->Fields().host, "127.0.0.5");
    EXPECT_EQ(form->Fields().objectId, ".1.3.6.1.2.1.1.5.0");
    // A host of blanks trims to empty, which brings back the empty-field hint and turns all three
    // buttons off.
    form->Fields().host = "   ";
    form->UpdateButtons();
    EXPECT_FALSE(form->Buttons().get || form->Buttons().getNext || form->Buttons().set);
    EXPECT_EQ(form->Fields().hint, "IP Address, SNMP Community or SNMP Object Identifier field is empty.");
    // With no access chosen, typing the missing field back enables the buttons again.
    form->Fields().access = kAccessNone;
    form->Fields().host = "127.0.0.5";
    form->UpdateButtons();
    EXPECT_TRUE(form->Buttons().get && form->Buttons().getNext && form->Buttons().set);
    EXPECT_EQ(form->Fields().hint, "");
}

TEST_F(FormTest, SelectingAReadOnlyTagFillsTheFormAndDisablesSet) {
    // Type tag 4 appears as "Octet String" and the offset 3 as the text "3". Version index 0 is
    // kept as it stands.
    TagSelection tag{"sysName", "127.0.0.9", "private",       0, ".1.3.6.1.2.1.1.5.0",
                     4,         "name",      kAccessReadOnly, 3};
    // A stale last identifier is set so the test shows that selecting a tag clears it, starting
    // any later walk afresh.
    form->Fields().lastObjectId = ".1.3.6.1.2.1.1.4.0";
    form->SelectTag(tag);
    const FormFields& f = form->Fields();
    EXPECT_EQ(f.host, "127.0.0.9");
    EXPECT_EQ(f.community, "private");
    EXPECT_EQ(f.versionIndex, 0);
    EXPECT_EQ(f.dataType, "Octet String");
    EXPECT_EQ(f.offset, "3");
    EXPECT_EQ(f.name, "sysName");
    EXPECT_EQ(f.lastObjectId, "");
    EXPECT_FALSE(form->Buttons().set);
    EXPECT_TRUE(form->Buttons().get);
    EXPECT_EQ(f.hint, "Object Id is a read-only point");
}

TEST_F(FormTest, TypeTablesGiveTheSetTagsAndTheReturnedNames) {
    // "UInteger 32" and "Gauge 32" share tag 66, "Trap" sends 2, and an unknown name such as
    // "whatever" falls back to 2, the same as "Integer 32".
    const std::pair<const char*, int> setTags[] = {
        {"Integer 32", 2},     {"UInteger 32", 66}, {"Counter 64", 70}, {"Octet String", 4}, {"Bits", 3},
        {"Obj Identifier", 6}, {"Sequence", 48},    {"IP Address", 64}, {"Counter 32", 65},  {"Gauge 32", 66},
        {"Time Ticks", 67},    {"Opaque", 68},      {"Trap", 2},        {"whatever", 2},
    };
    for (const auto& [name, tag] : setTags)
        EXPECT_EQ(SetTagOf(name), tag) << name;
    // The combo list has 13 names ending in "Trap". TypeNameOf maps a returned tag back to a name:
    // 66 reads as "UInteger 32" although "Gauge 32" has the same tag, and tag 5, which is not in
    // the list, gives "ASN_NULL".
    EXPECT_EQ(DataTypeNames().size(), 13u);
    EXPECT_EQ(DataTypeNames().back(), "Trap");
    EXPECT_EQ(TypeNameOf(66), "UInteger 32");
    EXPECT_EQ(TypeNameOf(70), "Counter 64");
    EXPECT_EQ(TypeNameOf(5), "ASN_NULL");
    // -1 is the no-answer code, and 0 to 4 each have their own text. 17, a code without a text of
    // its own, shows as "General error".
    const std::pair<long, const char*> results[] = {
        {-1, "Device down / Timeout"}, {0, "Succeeded"},          {1, "Poll request too big"},
        {2, "Bad Object ID"},          {3, "Set Data Value Bad"}, {4, "Set Error Point Read Only"},
        {17, "General error"}};
    for (const auto& [code, text] : results)
        EXPECT_EQ(ResultText(code), text) << code;
}

TEST_F(FormTest, SetValuesAreConvertedOrRefused) {
    struct Case {
        const char* type;
        const char* text;
        VARTYPE vt;
        long long value;  // for numbers
        Ids refusal;
    } cases[] = {
        {"Counter 32", "-5", VT_I4, 5, Ids::Succeeded},
        {"Integer 32", " -2147483648 ", VT_I4, -2147483648LL, Ids::Succeeded},
        {"Integer 32", "2147483648", VT_EMPTY, 0, Ids::ValueOutOfRange},
        {"Gauge 32", "4294967295", VT_UI4, 4294967295LL, Ids::Succeeded},
        {"Time Ticks", "4294967296", VT_EMPTY, 0, Ids::ValueOutOfRange},
        {"UInteger 32", "12abc", VT_EMPTY, 0, Ids::ValueNotNumber},
        {"Integer 32", "", VT_EMPTY, 0, Ids::ValueNotNumber},
        {"Trap", "x", VT_EMPTY, 0, Ids::ValueNotNumber},
        {"Counter 64", "99999999999999999999999", VT_EMPTY, 0, Ids::ValueOutOfRange},
        {"Octet String", " as is ", VT_BSTR, 0, Ids::Succeeded},
    };
    for (const Case& c : cases) {
        const SetValue v = MakeSetValue(c.type, c.text);
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        EXPECT_EQ(v.refusal, c.refusal);
        // A refused value carries no variant, so there is nothing a Set could send.
        if (c.vt == VT_EMPTY) {
            EXPECT_FALSE(v.value);
            continue;
        }
        ASSERT_TRUE(v.value);
        ASSERT_EQ(v.value->vt, c.vt);
        if (c.vt == VT_I4) {
            EXPECT_EQ(v.value->lVal, c.value);
        } else if (c.vt == VT_UI4) {
            EXPECT_EQ(v.value->ulVal, static_cast<unsigned long long>(c.value));
        } else {
            EXPECT_EQ(BstrView(v.value->bstrVal), " as is ");
        }
    }
}

// Offset "2" is sent as index 2 and version index 0 as version 0. The first press connects once
// under the client name "Talkstaff".
TEST_F(FormTest, GetAsksTheServerWithTheFormAndShowsTheResult) {
    Fill();
    form->Fields().offset = "2";
    form->Fields().versionIndex = 0;
    form->Fields().value = "old";
    form->Get();
    ASSERT_EQ(server->calls.size(), 1u);
    const test::Recorded& c = server->calls[0];
    EXPECT_EQ(c.method, "ReadItem");
    EXPECT_EQ(c.devType, 1);
    EXPECT_EQ(c.host, "127.0.0.5");
    EXPECT_EQ(c.community, "public");
    EXPECT_EQ(c.objectId, ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(c.version, 0);
    // The fake's default reply, the integer 42, is shown as the text "42".
    EXPECT_EQ(form->Fields().value, "42");
    EXPECT_EQ(form->Fields().result, "Succeeded");
    EXPECT_EQ(form->Fields().lastObjectId, ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(server->connected, std::vector<std::string>{"+Talkstaff"});
    // No answer: the value is not shown as if it were read.
    server->error = -1;
    server->result = S_FALSE;
    form->Get();
    EXPECT_EQ(form->Fields().result, "Device down / Timeout");
    EXPECT_EQ(form->Fields().value, "");
}

TEST_F(FormTest, GetNextWalksOnFromTheLastIdentifierUntilAGetRestartsIt) {
    Fill();
    form->Fields().objectId = ".1.3";
    server->nextType = 66;
    form->GetNext();
    // The second press starts from lastObjectId, the fake's answer to the first: ".1.3" leads to
    // ".1.3.1", then to ".1.3.1.1". The returned tag 66 is shown as "UInteger 32".
    form->GetNext();
    ASSERT_EQ(server->calls.size(), 2u);
    EXPECT_EQ(server->calls[0].objectId, ".1.3");
    EXPECT_EQ(server->calls[0].base, ".");
    EXPECT_EQ(server->calls[0].index, 1);
    EXPECT_EQ(server->calls[1].objectId, ".1.3.1");
    EXPECT_EQ(form->Fields().lastObjectId, ".1.3.1.1");
    EXPECT_EQ(form->Fields().returnedType, "UInteger 32");
    // Editing the identifier does not restart the walk; a Get does.
    form->Fields().objectId = ".1.4";
    form->GetNext();
    EXPECT_EQ(server->calls[2].objectId, ".1.3.1.1");
    form->Get();
    EXPECT_EQ(form->Fields().returnedType, "");
    // Clearing lastObjectId makes the next Get Next start from the typed objectId ".1.4" instead.
    form->Fields().lastObjectId.clear();
    form->GetNext();
    EXPECT_EQ(server->calls.back().objectId, ".1.4");
    // At the end of the agent's view the walk stays on the last object read.
    server->error = 2;
    form->GetNext();
    EXPECT_EQ(form->Fields().result, "Bad Object ID");
    EXPECT_EQ(form->Fields().lastObjectId, ".1.4.1");
    EXPECT_EQ(form->Fields().value, "");
}

TEST_F(FormTest, SetSendsTheTypeTagAndConvertedValueAndReadsSFalseAsNoAnswer) {
    Fill();
    form->Fields().dataType = "Counter 32";
    form->Fields().value = "-5";
    form->Set();
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].method, "WriteItem");
    // "Counter 32" goes out as tag 65, with the value converted from "-5" to VT_I4 5 and writeToDB
    // off.
    EXPECT_EQ(server->calls[0].type, 65);
    EXPECT_EQ(server->calls[0].value.vt, VT_I4);
    EXPECT_EQ(server->calls[0].value.lVal, 5);
    EXPECT_EQ(server->calls[0].writeToDB, VARIANT_FALSE);
    EXPECT_EQ(form->Fields().result, "Succeeded");
    // S_FALSE with lError 0 still shows "Device down / Timeout": the return code alone marks no
    // answer.
    server->result = S_FALSE;
    server->error = 0;
    form->Set();
    EXPECT_EQ(form->Fields().result, "Device down / Timeout");
    // Not a number: nothing is sent.
    form->Fields().value = "five";
    form->Set();
    EXPECT_EQ(server->calls.size(), 2u);
    EXPECT_EQ(form->Fields().result, "The value must be a whole decimal number for this data type.");
}

TEST_F(FormTest, BadInputIsToldAndNeverSent) {
    struct Case {
        const char* host;
        std::string objectId;
        const char* offset;
        std::string result;
    } cases[] = {
        {"127.0.0.5", "sysName.0", "0",
         "The object identifier must be dotted numbers, for example .1.3.6.1.2.1.1.1.0"},
        {"127.0.0.5", ".1..3", "0",
         "The object identifier must be dotted numbers, for example .1.3.6.1.2.1.1.1.0"},
        {"127.0.0.5", "1.3.", "0",
         "The object identifier must be dotted numbers, for example .1.3.6.1.2.1.1.1.0"},
        {"127.0.0.5", ".1.3", "x", "The offset must be a whole decimal number."},
        {"127.0.0.5", ".1.3", "99999999999", "The offset must be a whole decimal number."},
        {"127.0.0.5", std::string(1500, '1'), "0", "A field is longer than the request can carry."},
    };
    for (const Case& c : cases) {
        Fill();
        form->Fields().host = c.host;
        form->Fields().objectId = c.objectId;
        form->Fields().offset = c.offset;
        form->Get();
        EXPECT_EQ(form->Fields().result, c.result) << c.objectId;
    }
    // None of these cases reached the server, not even for a host lookup.
    EXPECT_TRUE(server->calls.empty());
    // A host name the server cannot resolve is said so, and nothing is read.
    Fill();
    // A host name rather than dotted numbers is first sent to GetHostInfoByName. While that lookup
    // fails, the read is skipped; once it succeeds, ReadItem receives the name as typed, not the
    // resolved address.
    form->Fields().host = "no-such-host.test";
    server->hostError = -1;
    form->Get();
    EXPECT_EQ(form->Fields().result, "Host name not found: no-such-host.test");
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].method, "GetHostInfoByName");
    server->hostError = 0;
    form->Get();
    EXPECT_EQ(server->calls.back().method, "ReadItem");
    EXPECT_EQ(server->calls.back().host, "no-such-host.test");
}

TEST_F(FormTest, AnUnreachableServerIsToldAndTheFormStaysUsable) {
    unreachable = true;
    // ConnectServer reports the failure. A later Get shows the unreachable text, and the buttons
    // stay enabled for another try.
    EXPECT_FALSE(form->ConnectServer());
    Fill();
    form->Get();
    EXPECT_EQ(form->Fields().result, "The OPC server cannot be reached; the request was not sent.");
    EXPECT_TRUE(form->Buttons().get);
    // The server comes up: the next press reaches it.
    unreachable = false;
    form->Get();
    EXPECT_EQ(form->Fields().result, "Succeeded");
    // A call that fails (the server went away) is told, and the next press connects anew.
    server->result = RPC_E_DISCONNECTED;
    const int before = creations;
    form->Get();
    EXPECT_EQ(form->Fields().result.rfind("The OPC server did not complete the request (0x", 0), 0u);
    server->result = S_OK;
    form->Get();
    EXPECT_EQ(creations, before + 1);
    EXPECT_EQ(form->Fields().result, "Succeeded");
}

TEST_F(FormTest, AnUnknownVersionIndexIsReported) {
    sink::Capture capture;
    // Index 2 maps to code 2. The unknown index 3 falls back to 0 and writes exactly one message
    // to the sink.
    EXPECT_EQ(CTalkstaffForm::VersionCode(2), 2);
    EXPECT_EQ(CTalkstaffForm::VersionCode(3), 0);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0],
              "CTalkstaffView::GetSelectedSnmpVersion:  Unknown Snmp Version:  version=3");
}

TEST_F(FormTest, DestroyingTheFormDisconnectsItsClient) {
    Fill();
    form->Get();
    // Resetting the form ends its connection, so Disconnect follows the single Connect.
    form.reset();
    EXPECT_EQ(server->connected, (std::vector<std::string>{"+Talkstaff", "-Talkstaff"}));
}

}  // namespace
}  // namespace orvalis::communicator

namespace orvalis::communicator {
namespace {

TEST(TalkstaffCommandLineTest, RegServerAndUnregServerWriteAndRemoveTheAppId) {
    // Switches may start with "/", "-" or "--" in any letter case. A bare "RegServer" and
    // "/Embedding" both leave the program to run.
    const std::pair<std::vector<std::string>, StartAction> lines[] = {
        {{}, StartAction::Run},
        {{"/RegServer"}, StartAction::Register},
        {{"-regserver"}, StartAction::Register},
        {{"--UnregServer"}, StartAction::Unregister},
        {{"RegServer"}, StartAction::Run},
        {{"/Embedding"}, StartAction::Run},
    };
    for (const auto& [args, action] : lines)
        EXPECT_EQ(ParseCommandLine(args), action) << (args.empty() ? "" : args[0]);

    // The registry writes go to temporary hives, so the test leaves the real registry untouched.
    orvalis::testing::TempHives hives("orvalis-talkstaff");
    const std::string appId = "AppID\\" + GuidToString(APPID_Talkstaff);
    ASSERT_EQ(RegisterTalkstaff(false), S_OK);
    auto key = registry::Key::Open(HKEY_CLASSES_ROOT, appId);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetString(""), "Talkstaff");
    // Registering also writes a named AppID key that points back to the GUID.
    // RegisterTalkstaff(true) unregisters, removing the GUID key.
    EXPECT_EQ(registry::Key::Open(HKEY_CLASSES_ROOT, "AppID\\talkstaff")->GetString("AppID"),
              GuidToString(APPID_Talkstaff));
    ASSERT_EQ(RegisterTalkstaff(true), S_OK);
    EXPECT_FALSE(registry::Key::Open(HKEY_CLASSES_ROOT, appId));
}

}  // namespace
}  // namespace orvalis::communicator
