// The item space built from a configuration written through the store: folders, items, static
// points, history and trap items, derived items and their equations, browsing, properties, and
// registration with the engine while clients hold items.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fake_engine.h"
#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server/tree_browser.h"
#include "server_env.h"
#include "store/enums.h"

namespace orvalis::server::test {
namespace {

// Switch1 carries one tag of every kind the item space treats on its own.
DeviceSpec Switch1() {
    // Tag names are dotted paths below the device: "x.y.z" and "x.y.w" share "x.y", so the item
    // space builds folders Switch1.x and Switch1.x.y with the leaves z and w.
    DeviceSpec d;
    d.name = "Switch1";
    d.image = "switch.png";
    // An octet string with read-write access, which the first test expects as a readable and
    // writeable VT_BSTR item.
    d.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READWRITE));
    d.tags.push_back(Tag("x.y.z", ".1.3.6.1.2.1.1.1.0"));
    d.tags.push_back(Tag("x.y.w", ".1.3.6.1.2.1.1.3.0"));
    // "a" becomes an item and "a.b" then gets no node; the first test expects exactly one "Point
    // a.b is Not Configured Correctly!" line for it.
    d.tags.push_back(Tag("a", ".1.3.6.1.2.1.1.4.0"));
    d.tags.push_back(Tag("a.b", ".1.3.6.1.2.1.1.6.0"));
    // A counter with index 3: the engine sees its trap name as the object id with ".3" appended.
    // The two history flags yield load$iHist.pre and load$iHist.moveavg but no dTm.
    TagSpec load = Tag("load", ".1.3.6.1.2.1.2.2.1.10", DT_COUNTER32);
    load.index = 3;
    load.historyFlags = FLG_PREVALUE | FLG_MOVAVG;
    d.tags.push_back(load);
    // A trap tag becomes a NODE_TRAP folder holding an item of the same name, whose Enterprise is
    // the trap's object id; its children become its trap variables.
    TagSpec trap = Tag("link.down", ".1.3.6.1.6.3.1.1.5.3", DT_TRAP);
    // A notify-only child inside a trap still becomes a readable item, with its own history folder
    // from FLG_PREVALUE.
    TagSpec ifIndex = Tag("ifIndex", ".1.3.6.1.2.1.2.2.1.1", DT_INTEGER32, ACC_NOTIFYONLY);
    ifIndex.historyFlags = FLG_PREVALUE;
    trap.children.push_back(ifIndex);
    d.tags.push_back(trap);
    // A notify-only tag outside any trap gets no node (Kind -1), yet it still reaches the engine
    // through AddDerefItem under its bare name.
    d.tags.push_back(Tag("coldStart", ".1.3.6.1.6.3.1.1.5.1", DT_INTEGER32, ACC_NOTIFYONLY));
    // Equations name tags relative to the owning device; in the item space val(load) becomes
    // val(Switch1.load).
    d.userDefined.push_back(Tag("double", "return val(load) * 2;", DT_FLOAT));
    // val(nosuch) names no item, and the registration test expects exactly one "Bad Derived
    // Equation" line for it.
    d.userDefined.push_back(Tag("broken", "return val(nosuch) + val(load);", DT_FLOAT));
    return d;
}

// A heartbeat device; its address, time-out, retries and wait count appear in the AddPingDevice
// record, and its retries also appear in the static point $iPingDeviceRetries.
DeviceSpec Pinger() {
    DeviceSpec d;
    d.name = "Pinger";
    d.type = DEV_HEARTBEAT;
    d.address = "127.0.0.108";
    d.timeOut = 700;
    d.retries = 2;
    d.maxWaitCount = 3;
    return d;
}

class ItemSpaceTest : public ::testing::Test {
  protected:
    // Initialize reads the store just written, so the configuration must be in place before it
    // runs.
    void Build(const std::vector<DeviceSpec>& devices) {
        env.RegisterAllComponents();
        env.WriteConfiguration(devices);
        ASSERT_EQ(callback.Initialize(env.NewStore(), ComPtr<IUpdateItems>(engine.Get()), nullptr), S_OK);
    }
    CSNMPMib* Item(const std::string& id) { return callback.Tree().FindItem(id); }
    // Returns -1 for an id with no node, which the rows below use to assert that an id is absent.
    LONG Kind(const std::string& id) {
        const CTreeNode* node = callback.Tree().Find(id);
        return node ? node->m_lKind : -1;
    }
    // Only whole records match, so the expected text must include every argument.
    bool Called(const std::string& call) {
        auto calls = engine->Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    LogCapture log;
    ServerEnv env{30810};
    ComPtr<FakeEngine> engine = FakeEngine::Create();
    // Declared last, so it is destroyed first, while the engine, environment and log capture it
    // was built with still exist.
    COPCServerCallback callback;
};

TEST_F(ItemSpaceTest, FoldersItemsAndKindsFollowTheConfiguration) {
    Build({Switch1(), Pinger()});
    struct Row {
        const char* id;
        LONG kind;
    };
    // Kind -1 means the id must not exist. Switch1 also gets HeartBeat and UserDefined folders and
    // status items. Pinger, a heartbeat device, has comTime and a skip count but no
    // $KestrelDeviceStatus.
    const Row rows[] = {
        {"Switch1", NODE_SNMP_DEVICE},
        {"Switch1.sysName", NODE_ITEM},
        {"Switch1.x", NODE_FOLDER},
        {"Switch1.x.y", NODE_FOLDER},
        {"Switch1.x.y.z", NODE_ITEM},
        {"Switch1.x.y.w", NODE_ITEM},
        {"Switch1.a", NODE_ITEM},
        {"Switch1.a.b", -1},
        {"Switch1.load", NODE_ITEM},
        {"Switch1.load$iHist", NODE_FOLDER},
        {"Switch1.load$iHist.pre", NODE_ITEM},
        {"Switch1.load$iHist.dTm", -1},
        {"Switch1.load$iHist.moveavg", NODE_ITEM},
        {"Switch1.link.down", NODE_TRAP},
        {"Switch1.link.down.link.down", NODE_ITEM},
        {"Switch1.link.down.ifIndex", NODE_ITEM},
        {"Switch1.link.down.ifIndex$iHist.pre", NODE_ITEM},
        {"Switch1.coldStart", -1},
        {"Switch1.UserDefined", NODE_USER_DEFINED},
        {"Switch1.UserDefined.double", NODE_ITEM},
        {"Switch1.HeartBeat", NODE_PING_DEVICE},
        {"Switch1.HeartBeat.comTime", NODE_ITEM},
        {"Switch1.NetworkAnalyst", -1},  // not enabled
        {"Switch1.Events", -1},          // no tags
        {"Switch1.$KestrelDeviceStatus", NODE_ITEM},
        {"Switch1.$KestrelDeviceNoItems", NODE_ITEM},
        {"Pinger", NODE_PING_DEVICE},
        {"Pinger.comTime", NODE_ITEM},
        {"Pinger.$iPingDeviceSkipCount", NODE_ITEM},
        {"Pinger.$KestrelDeviceStatus", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Kind(row.id), row.kind) << row.id;

    EXPECT_EQ(log.Count("Point a.b is Not Configured Correctly!"), 1);
    EXPECT_EQ(callback.Tree().Find("Switch1")->Folder().m_strImage, "switch.png");
    EXPECT_EQ(Item("Switch1.sysName")->GetAccessRights(), OPC_READABLE | OPC_WRITEABLE);
    EXPECT_EQ(Item("Switch1.sysName")->GetCanonicalType(), VT_BSTR);
    EXPECT_EQ(Item("Switch1.sysName")->GetValue().vt, VT_BSTR);
    EXPECT_EQ(Item("Switch1.x.y.z")->GetAccessRights(), OPC_READABLE);
    EXPECT_EQ(Item("Switch1.x.y.z")->GetValue().vt, VT_EMPTY);
    EXPECT_EQ(Item("Switch1.load")->GetQuality(), OPC_QUALITY_GOOD);

    // Trap item and its variables.
    const CSNMPMib* trap = Item("Switch1.link.down.link.down");
    EXPECT_EQ(trap->Enterprise(), ".1.3.6.1.6.3.1.1.5.3");
    // Trap variables are listed by full id, not by the tag name used in the configuration.
    EXPECT_EQ(trap->TrapVariables(), std::vector<std::string>{"Switch1.link.down.ifIndex"});
    EXPECT_EQ(Item("Switch1.link.down.ifIndex")->GetAccessRights(), OPC_READABLE);

    // History items know their owner and kind.
    const CSNMPMib* avg = Item("Switch1.load$iHist.moveavg");
    EXPECT_EQ(avg->m_lItemClass, MIB_HISTORY_ITEM);
    EXPECT_EQ(avg->IdList(), std::vector<std::string>{"Switch1.load"});
    EXPECT_EQ(avg->m_lHistoryType, FLG_MOVAVG);
    EXPECT_EQ(avg->m_lHistoryWindow, kDefaultMovingAverageWindow);
    // The moving average is a double, while pre keeps the owner's counter type, VT_UI4.
    EXPECT_EQ(avg->GetValue().vt, VT_R8);
    EXPECT_EQ(Item("Switch1.load$iHist.pre")->GetValue().vt, VT_UI4);

    // A sub-device's equation names its owner's tags in full.
    const CSNMPMib* twice = Item("Switch1.UserDefined.double");
    EXPECT_EQ(twice->ObjectId(), "return val(Switch1.load) * 2;");
    // The references in the rewritten equation become the item's IdList, one entry for each used
    // tag.
    EXPECT_EQ(twice->IdList(), std::vector<std::string>{"Switch1.load"});
    EXPECT_EQ(twice->m_lItemKind, DV_DERIVED);
    // The item kind is that of the sub-device; the top kind and TopDevice come from Switch1, which
    // owns it.
    EXPECT_EQ(twice->m_lTopKind, DV_SNMP);
    EXPECT_EQ(twice->TopDevice(), "Switch1");

    // Static points hold the device's settings; the status item polls sysObjectID.
    const CSNMPMib* retries = Item("Pinger.$iPingDeviceRetries");
    EXPECT_EQ(retries->m_lItemClass, MIB_STATIC_POINT);
    EXPECT_EQ(retries->GetValue().lVal, 2);
    EXPECT_EQ(retries->Description(), "Device Retries");
    EXPECT_EQ(Item("Switch1.$KestrelMinimumPollTime")->GetValue().lVal, 1000);
    const CSNMPMib* status = Item("Switch1.$KestrelDeviceStatus");
    EXPECT_EQ(status->m_lItemClass, MIB_TAG_ITEM);
    EXPECT_EQ(status->ObjectId(), ".1.3.6.1.2.1.1.2.0");
    EXPECT_EQ(status->GetValue().lVal, 0);
}

TEST_F(ItemSpaceTest, EngineGetsDevicesAndTrapNamesAtStartUp) {
    DeviceSpec sw = Switch1();
    // Enabling the network analyst and adding an event tag makes both sub-devices reach the
    // engine; in the first test neither of them exists.
    sw.enableNetworkAnalyst = 1;
    sw.networkAnalyst.push_back(Tag("util", "return 1;", DT_FLOAT));
    sw.events.push_back(Tag("count", ".-0", DT_INTEGER32));
    Build({sw, Pinger()});
    EXPECT_TRUE(Called("UpdateInterval 1000"));
    EXPECT_TRUE(Called("AddDevice 127.0.0.109 300 0 1 10 Switch1 1 public"));
    EXPECT_TRUE(Called("AddPingDevice 127.0.0.108 700 2 3 Pinger []"));
    EXPECT_TRUE(Called("AddDerivedDevice 999.999.999.999 UserDefined [Switch1]"));
    EXPECT_TRUE(Called("AddDerivedDevice 999.999.999.999 NetworkAnalyst [Switch1]"));
    EXPECT_TRUE(Called("AddNotificationDevice 127.0.0.109 Events [Switch1]"));
    // Sub-devices keep the store's own address; events arrive from the owner's.
    // Trap names: the object id, with the index and, inside a trap, ".0" appended.
    EXPECT_TRUE(Called("AddDerefItem 127.0.0.109 Switch1.load .1.3.6.1.2.1.2.2.1.10.3"));
    EXPECT_TRUE(Called("AddDerefItem 127.0.0.109 Switch1.link.down.ifIndex .1.3.6.1.2.1.2.2.1.1.0"));
    EXPECT_TRUE(Called("AddDerefItem 127.0.0.109 coldStart .1.3.6.1.6.3.1.1.5.1"));
    // Pinger sorts before Switch1; tags reach the engine only when clients add them.
    auto devices = engine->CallsStartingWith("Add");
    EXPECT_LT(std::find(devices.begin(), devices.end(), "AddPingDevice 127.0.0.108 700 2 3 Pinger []"),
              std::find(devices.begin(), devices.end(), "AddDevice 127.0.0.109 300 0 1 10 Switch1 1 public"));
    // Start-up registers only devices and trap names; an AddItem comes only when a client creates
    // an item.
    EXPECT_EQ(engine->Count("AddItem"), 0);
}

TEST_F(ItemSpaceTest, DevicesLoadInByteOrderAndADottedNameEndsLoading) {
    std::vector<DeviceSpec> devices;
    // In byte order upper case comes first: "B" (0x42) sorts before "a" (0x61), and "a.x" follows
    // "a" because a prefix sorts first, giving B, a, a.x, b.
    for (const char* name : {"b", "B", "a", "a.x"}) {
        DeviceSpec d;
        d.name = name;
        d.tags.push_back(Tag("t", ".1.3.6.1.2.1.1.3.0"));
        devices.push_back(d);
    }
    Build(devices);
    std::vector<std::string> order;
    for (const auto& call : engine->CallsStartingWith("AddDevice "))
        order.push_back(call.substr(call.find(" 10 ") + 4, call.find(" 1 public") - call.find(" 10 ") - 4));
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a.x", "b"}));
    // "a.x.t" belongs to device "a" by the shortest-prefix rule, so that is the device it reports.
    EXPECT_EQ(Item("a.x.t")->TopDevice(), "a");
}

TEST_F(ItemSpaceTest, BrowsingWalksTheTreeWithFilters) {
    Build({Switch1(), Pinger()});
    auto browser = callback.CreateBrowser();
    EXPECT_TRUE(log.Contains("Loading Browser information"));
    // Each call resets the filter and drains Next until it stops returning S_OK.
    auto names = [&](DWORD type, const std::string& filter) {
        std::vector<std::string> out;
        EXPECT_EQ(browser->SetFilter(type, filter, VT_EMPTY, 0), S_OK);
        std::string name;
        while (browser->Next(&name) == S_OK)
            out.push_back(name);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(browser->QueryOrganization(), static_cast<DWORD>(OPC_NS_HIERARCHIAL));
    // Device folders at the top level are never filtered.
    EXPECT_EQ(names(OPC_BRANCH, "S*"), (V{"Pinger", "Switch1"}));
    EXPECT_EQ(names(OPC_LEAF, ""), V{});
    // The root has nowhere to go up to, so this fails with E_FAIL rather than E_INVALIDARG.
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_UP, ""), E_FAIL);
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Switch1"), S_OK);
    // Branches come in byte order, so the capitalised HeartBeat and UserDefined come before
    // link.down, load$iHist and x.
    EXPECT_EQ(names(OPC_BRANCH, ""), (V{"HeartBeat", "UserDefined", "link.down", "load$iHist", "x"}));
    // A name the filter rejects comes back as "#" instead of being skipped, so the list keeps its
    // unfiltered length and positions; only UserDefined matches "?ser*".
    EXPECT_EQ(names(OPC_BRANCH, "?ser*"), (V{"#", "UserDefined", "#", "#", "#"}));
    EXPECT_EQ(names(OPC_LEAF, "sys*"), (V{"#", "#", "#", "#", "#", "#", "#", "#", "sysName"}));
    // Switch1 has nine leaves. "[ab]" matches only the one-letter name "a" in seventh place, and
    // an unclosed "(" matches nothing while SetFilter still returns S_OK.
    EXPECT_EQ(names(OPC_LEAF, "[ab]"), (V{"#", "#", "#", "#", "#", "#", "a", "#", "#"}));
    EXPECT_EQ(names(OPC_LEAF, "(unclosed"), (V(9, "#")));
    EXPECT_EQ(names(OPC_FLAT, ""), V{});

    std::string id;
    EXPECT_EQ(browser->SetFilter(OPC_BRANCH, "", VT_EMPTY, 0), S_OK);
    EXPECT_EQ(browser->GetItemID("sysName", &id), S_OK);
    EXPECT_EQ(id, "Switch1.sysName");
    // An empty name yields the id of the current position.
    EXPECT_EQ(browser->GetItemID("", &id), S_OK);
    EXPECT_EQ(id, "Switch1");
    EXPECT_EQ(browser->GetItemID("nosuch", &id), E_INVALIDARG);
    // sysName is an item, so the browser cannot move down into it.
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_DOWN, "sysName"), E_INVALIDARG);
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_DOWN, "x"), S_OK);
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_DOWN, "y"), S_OK);
    EXPECT_EQ(names(OPC_LEAF, ""), (V{"w", "z"}));
    EXPECT_EQ(browser->GetItemID("", &id), S_OK);
    EXPECT_EQ(id, "Switch1.x.y");
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_UP, ""), S_OK);
    EXPECT_EQ(browser->GetItemID("", &id), S_OK);
    EXPECT_EQ(id, "Switch1.x");
    // BROWSE_TO takes a full id and jumps straight to it; an empty id goes back to the root, whose
    // id is empty.
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_TO, "Switch1.link.down"), S_OK);
    EXPECT_EQ(names(OPC_LEAF, ""), (V{"ifIndex", "link.down"}));
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_TO, "Switch1.nosuch"), E_INVALIDARG);
    EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_TO, ""), S_OK);
    EXPECT_EQ(browser->GetItemID("", &id), S_OK);
    EXPECT_EQ(id, "");
}

TEST_F(ItemSpaceTest, PropertiesOfItemsAndFolders) {
    Build({Switch1()});
    // Ids 1 to 6 are the standard OPC properties: canonical type, value, quality, timestamp,
    // access rights and scan rate. 5000 to 5005 belong to the server. values[i] answers ids[i], so
    // values[9] is property 5003.
    const DWORD ids[] = {1, 2, 3, 4, 5, 6, 5000, 5001, 5002, 5003, 5004, 5005};
    constexpr DWORD n = std::size(ids);
    std::vector<Variant> values(n);
    std::vector<HRESULT> errors(n, E_FAIL);
    // Errors start as E_FAIL, so an id the call never answers, such as 5001, stays E_FAIL.
    ASSERT_EQ(callback.GetItemProperties("Switch1.load", n, ids, values.data(), errors.data()), S_OK);
    EXPECT_EQ(values[0].vt, VT_I2);
    // Property 1 comes as a VT_I2 whose value is itself a type code, here VT_UI4 for the counter.
    EXPECT_EQ(values[0].iVal, VT_UI4);
    EXPECT_EQ(values[2].iVal, OPC_QUALITY_GOOD);
    EXPECT_EQ(values[3].vt, VT_DATE);
    EXPECT_EQ(values[4].lVal, static_cast<LONG>(OPC_READABLE));
    EXPECT_EQ(values[5].vt, VT_R4);
    EXPECT_EQ(values[5].fltVal, 1000.0f);
    EXPECT_EQ(errors[7], E_FAIL);  // 5001 is not the server's
    // 5003 and 5004 give the object id and the index as text; 5005 gives the node kind.
    EXPECT_EQ(BstrView(values[9].bstrVal), ".1.3.6.1.2.1.2.2.1.10");
    EXPECT_EQ(BstrView(values[10].bstrVal), "3");
    EXPECT_EQ(values[11].lVal, NODE_ITEM);

    std::vector<Variant> derived(n);
    std::vector<HRESULT> derivedErrors(n, E_FAIL);
    ASSERT_EQ(callback.GetItemProperties("Switch1.UserDefined.double", n, ids, derived.data(),
                                         derivedErrors.data()),
              S_OK);
    // For a derived item, 5003 gives its name below the device rather than its equation.
    EXPECT_EQ(BstrView(derived[9].bstrVal), "UserDefined.double");

    // A folder answers with its image and kind only.
    std::vector<Variant> folder(n);
    std::vector<HRESULT> folderErrors(n, E_FAIL);
    ASSERT_EQ(callback.GetItemProperties("Switch1", n, ids, folder.data(), folderErrors.data()), S_OK);
    EXPECT_EQ(BstrView(folder[8].bstrVal), "switch.png");
    EXPECT_EQ(folder[11].lVal, NODE_SNMP_DEVICE);
    // For a folder only 5002 (the image) and 5005 (the kind) succeed, hence exactly two S_OK
    // entries.
    EXPECT_EQ(std::count(folderErrors.begin(), folderErrors.end(), S_OK), 2);

    EXPECT_EQ(callback.GetItemProperties("Switch1.nosuch", n, ids, folder.data(), folderErrors.data()),
              OPC_E_UNKNOWNITEMID);
    VARTYPE vt = VT_EMPTY;
    DWORD rights = 0;
    EXPECT_EQ(callback.GetItemTypeAndAccess("Switch1.sysName", &vt, &rights), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    // A folder has no type or access rights, so here it counts as an unknown item.
    EXPECT_EQ(callback.GetItemTypeAndAccess("Switch1.x", &vt, &rights), OPC_E_UNKNOWNITEMID);
}

TEST_F(ItemSpaceTest, EveryAddIsMatchedByOneRemove) {
    Build({Switch1()});
    struct Row {
        const char* id;
        std::vector<std::string> registered;  // what the engine holds while the item is held
    };
    // held is read from AllReferences, a std::map, so each list is in key order and not in the
    // order the engine was asked: the owner Switch1.load comes before Switch1.load$iHist.pre.
    const Row rows[] = {
        {"Switch1.sysName", {"Switch1.sysName"}},
        {"Switch1.UserDefined.double", {"Switch1.UserDefined.double", "Switch1.load"}},
        {"Switch1.load$iHist.pre", {"Switch1.load", "Switch1.load$iHist.pre"}},
        // Used tags come in byte order: Switch1.load registers, Switch1.nosuch is no item, so the
        // derived item itself does not; the client still gets it, and the release undoes the rest.
        {"Switch1.UserDefined.broken", {"Switch1.load"}},
        {"Switch1.$KestrelDeviceTimeOut", {}},
    };
    for (const Row& row : rows) {
        CTKItem* item = nullptr;
        ASSERT_EQ(callback.CreateItem(row.id, &item), S_OK) << row.id;
        std::vector<std::string> held;
        for (const auto& [id, refs] : engine->AllReferences())
            if (refs > 0)
                held.push_back(id);
        EXPECT_EQ(held, row.registered) << row.id;
        // After the release every count must be back at zero, including the used tags registered
        // for the item.
        callback.ReleaseItems(&item, 1);
        for (const auto& [id, refs] : engine->AllReferences())
            EXPECT_EQ(refs, 0) << row.id << " leaves " << id;
    }
    EXPECT_EQ(log.Count("Bad Derived Equation: Switch1.UserDefined.broken"), 1);
    // The history item reaches the engine as a record of its own that names its owner,
    // Switch1.load.
    EXPECT_TRUE(Called("AddHistoryItem Switch1.load$iHist.pre Switch1.load 1 0 0"));

    CTKItem* unknown = nullptr;
    // An unknown id fails, leaves the out pointer null and is logged once.
    EXPECT_EQ(callback.CreateItem("Switch1.nosuch", &unknown), OPC_E_UNKNOWNITEMID);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(log.Count("Unknown Item Is: Switch1.nosuch"), 1);
}

TEST_F(ItemSpaceTest, EquationsThatUseEachOtherDoNotRegisterForEver) {
    DeviceSpec d = Switch1();
    // ping and pong use each other and self uses itself, so following used tags would never end.
    // The item space must stop, log a bad equation and still leave every count balanced.
    d.userDefined.push_back(Tag("ping", "return val(UserDefined.pong);", DT_FLOAT));
    d.userDefined.push_back(Tag("pong", "return val(UserDefined.ping);", DT_FLOAT));
    d.userDefined.push_back(Tag("self", "return val(UserDefined.self);", DT_FLOAT));
    Build({d});
    // Only ping and self are created; pong is reached through ping.
    for (const char* id : {"Switch1.UserDefined.ping", "Switch1.UserDefined.self"}) {
        CTKItem* item = nullptr;
        ASSERT_EQ(callback.CreateItem(id, &item), S_OK);
        callback.ReleaseItems(&item, 1);
    }
    for (const auto& [id, refs] : engine->AllReferences())
        EXPECT_EQ(refs, 0) << id;
    EXPECT_TRUE(log.Contains("Bad Derived Equation: Switch1.UserDefined."));
}

TEST_F(ItemSpaceTest, ClientsAddingAndReleasingAtOnceLeaveNothingRegistered) {
    Build({Switch1()});
    const std::vector<std::string> ids = {"Switch1.sysName", "Switch1.UserDefined.double",
                                          "Switch1.load$iHist.pre", "Switch1.load"};
    std::vector<std::thread> clients;
    // Four clients run 200 rounds each over ids that all touch Switch1.load, directly, as a used
    // tag or as a history owner, so its count rises and falls from several threads at once.
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& id : ids) {
                    CTKItem* item = nullptr;
                    // A failed create is not released, so only the items actually handed out are
                    // given back.
                    if (callback.CreateItem(id, &item) == S_OK)
                        callback.ReleaseItems(&item, 1);
                }
            }
        });
    }
    for (auto& t : clients)
        t.join();
    // Once all threads have joined, any count that is not zero means adds and removes did not pair
    // up.
    for (const auto& [id, refs] : engine->AllReferences())
        EXPECT_EQ(refs, 0) << id;
}

}  // namespace
}  // namespace orvalis::server::test
