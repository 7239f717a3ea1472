// The commands on tags and devices against the real store and the real equation evaluator:
// the derived-tag dependency checks, duplicates, the events count and the update rules.

#include <gtest/gtest.h>

#include "editor/command_state.h"
#include "editor/dependency_check.h"
#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"
#include "editor/store_access.h"
#include "editor_env.h"

namespace orvalis::editor {
namespace {

using test::EditorEnv;

const NodeRef kSw1{NODE_DEVICE, "Sw1", "Network Devices", true};

struct CommandsTest : ::testing::Test {
    EditorEnv env;
    CKiteformDoc doc;
    void SetUp() override {
        env.Write({{"Sw1",
                    DEV_STANDARD,
                    {{"a", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}},
                     {"b", ".1.3.6.1.2.1.1.2.0", DT_INTEGER32, "", {}},
                     {"c", ".1.3.6.1.2.1.1.3.0", DT_INTEGER32, "", {}},
                     {"trap",
                      ".1.3.6.1.4.1.9",
                      DT_TRAP,
                      "a trap",
                      {{"v1", ".1.3.6.1.4.1.9.1", DT_INTEGER32, "", {}},
                       {"v2", ".1.3.6.1.4.1.9.2", DT_OCTETSTRING, "", {}}}}},
                    // Equations of a device's own derived tags name its tags without the device.
                    {{"twiceB", "return val(b) * 2;", DT_FLOAT, "", {}}}},
                   {"Sw2", DEV_STANDARD, {{"x", ".1.3.6.1.2.1.1.5.0", DT_INTEGER32, "", {}}}, {}},
                   // The store's DerivedDevice: equations with full identifiers.
                   {"UserDefined", DEV_STANDARD, {{"sum", "return val(Sw2.x) + 1;", DT_FLOAT, "", {}}}, {}}});
        doc.Open({.connectServer = false, .progress = {}});
    }
    CDevicePtr Sw1() { return doc.ContainerFor(kSw1); }
};

TEST(EquationForOwnerTest, PutsTheOwnerInFrontOfEveryReference) {
    EXPECT_EQ(EquationForOwner("return val(a) + val(b);", "Sw"), "return val(Sw.a) + val(Sw.b);");
    EXPECT_EQ(EquationForOwner("return 1;", "Sw"), "return 1;");
}

TEST_F(CommandsTest, DependencyCheckSeesBothKindsOfDerivedTags) {
    DependencyCheck check(doc.Store());
    ASSERT_TRUE(check.Available());
    EXPECT_TRUE(check.IsUsed("Sw1.b"));
    EXPECT_TRUE(check.IsUsed("Sw2.x"));
    EXPECT_FALSE(check.IsUsed("Sw1.a"));
    EXPECT_FALSE(check.IsUsed("b"));
}

TEST_F(CommandsTest, DeletingThreeRowsKeepsTheOneADerivedTagUses) {
    CItemEditor list;
    list.SetContainer(Sw1(), {});
    const auto result = doc.DeleteTags(Sw1(), {"a", "b", "c"});
    EXPECT_EQ(result.removed, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(result.blocked, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(doc.Modified());
    list.RemoveRows(result.removed);
    ASSERT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(list.Rows()[0].texts[0], "b");
    EXPECT_FALSE(Sw1().ItemByName("a"));
    EXPECT_TRUE(Sw1().ItemByName("b"));
}

TEST_F(CommandsTest, DeviceDeleteChecksDependenciesOnlyWhenAsked) {
    EXPECT_EQ(doc.DeleteDevice("Sw2", true), DeleteDeviceResult::UsedByDerived);
    EXPECT_TRUE(doc.DeviceByName("Sw2"));
    EXPECT_FALSE(doc.Modified());
    // Its own derived tags go with the device and do not hold it back.
    EXPECT_EQ(doc.DeleteDevice("Sw1", true), DeleteDeviceResult::Deleted);
    EXPECT_EQ(doc.DeleteDevice("Sw2", false), DeleteDeviceResult::Deleted);
    EXPECT_FALSE(doc.DeviceByName("Sw2"));
    EXPECT_TRUE(doc.Modified());
    EXPECT_EQ(doc.DeleteDevice("Sw2", false), DeleteDeviceResult::NotFound);
}

TEST_F(CommandsTest, DerivedTagsOfADeviceBeingDeletedNoLongerHoldTagsBack) {
    EXPECT_TRUE(doc.IsUsedByDerivedTag("Sw2.x"));
    ASSERT_EQ(doc.DeleteDevice("UserDefined", false), DeleteDeviceResult::Deleted);
    EXPECT_FALSE(doc.IsUsedByDerivedTag("Sw2.x"));
    const auto result =
        doc.DeleteTags(doc.ContainerFor({NODE_DEVICE, "Sw2", "Network Devices", true}), {"x"});
    EXPECT_EQ(result.removed.size(), 1u);
}

TEST_F(CommandsTest, NewTagRefusedNameAndTrapOffset) {
    TagFields f;
    f.name = "a";
    const TagResult taken = doc.NewTag(Sw1(), f);
    EXPECT_FALSE(taken.tag);
    EXPECT_EQ(taken.error, "Device Item a cannot be created.");
    EXPECT_EQ(doc.NewTag({}, f).error, "Please Select a Device");
    EXPECT_FALSE(doc.Modified());

    // Properties of the trap tag: a new offset reaches its variables.
    TagFields trap = ReadTag(Sw1().ItemByName("trap").Get());
    trap.offset = 7;
    trap.name = "coldTrap";
    doc.UpdateTag(Sw1(), "trap", trap);
    EXPECT_FALSE(Sw1().ItemByName("trap"));
    CDevicePtr variables = doc.TrapContainer(Sw1(), "coldTrap");
    ASSERT_TRUE(variables);
    EXPECT_EQ(variables.Identifier(), "Sw1.coldTrap");
    EXPECT_EQ(GetLong(variables.ItemByName("v2").Get(), &IQueryItem::get_OffSetFromBase), 7);
    // A new variable takes the trap tag's offset, whatever the dialog said.
    TagFields v;
    v.name = "v3";
    v.offset = 99;
    ComPtr<IQueryItem> made = doc.NewTag(variables, v).tag;
    ASSERT_TRUE(made);
    EXPECT_EQ(GetLong(made.Get(), &IQueryItem::get_OffSetFromBase), 7);
}

TEST_F(CommandsTest, DuplicatesCopyFieldsAndTrapVariables) {
    ComPtr<IQueryItem> model = Sw1().ItemByName("trap");
    TagFields f = ReadTag(model.Get());
    f.name = "trapCopy";
    ComPtr<IQueryItem> copy = doc.DuplicateTag(Sw1(), model.Get(), f).tag;
    ASSERT_TRUE(copy);
    EXPECT_EQ(GetText(copy.Get(), &IQueryItem::get_ObjectId), ".1.3.6.1.4.1.9");
    EXPECT_EQ(GetLong(copy.Get(), &IQueryItem::get_Count), 2);

    ComPtr<IDevice> target;
    ASSERT_EQ(doc.Store()->NewDevice(Bstr("Sw3"), DEV_STANDARD, target.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(doc.CopyDeviceTags(Sw1().Device(), target.Get()), 5);
    ComPtr<IQueryItem> copiedTrap = ItemNamed<IDevice, IQueryItem>(target.Get(), "trap");
    ASSERT_TRUE(copiedTrap);
    ComPtr<IQueryItem> v2 = ItemNamed<IQueryItem, IQueryItem>(copiedTrap.Get(), "v2");
    ASSERT_TRUE(v2);
    EXPECT_EQ(GetLong(v2.Get(), &IQueryItem::get_DataType), DT_OCTETSTRING);
}

TEST_F(CommandsTest, EventsCountCreatesAndTrimsEventTags) {
    CDevicePtr events = doc.ContainerFor({NODE_EVENTS, "Events", "Sw1", false});
    ASSERT_TRUE(events);
    EXPECT_EQ(doc.PrepareEvents(events.Device()), 0);
    ComPtr<IQueryItem> count = events.ItemByName("Count");
    ASSERT_TRUE(count);
    // The store writes OIDs with a leading ".".
    EXPECT_EQ(GetText(count.Get(), &IQueryItem::get_ObjectId), ".-0");
    EXPECT_EQ(GetText(count.Get(), &IQueryItem::get_Description), "Number of Events");
    EXPECT_TRUE(doc.Modified());
    doc.SetEventCount(events.Device(), 0, 3);
    ComPtr<IQueryItem> third = events.ItemByName("Events_003");
    ASSERT_TRUE(third);
    EXPECT_EQ(GetText(third.Get(), &IQueryItem::get_ObjectId), ".Events_003");
    EXPECT_EQ(GetLong(third.Get(), &IQueryItem::get_AccessType), ACC_READONLY);
    EXPECT_EQ(GetText(third.Get(), &IQueryItem::get_Description), "Events and Notifications");
    EXPECT_EQ(doc.PrepareEvents(events.Device()), 3);
    doc.SetEventCount(events.Device(), 3, 1);
    EXPECT_EQ(events.Count(), 2);  // Count and Events_001
    EXPECT_TRUE(events.ItemByName("Events_001"));
    EXPECT_EQ(EventTagName("Events", 12), "Events_012");
}

TEST_F(CommandsTest, UpdateRulesFollowTheSelection) {
    EXPECT_TRUE(TreeEditEnabled(doc, kSw1));
    EXPECT_FALSE(TreeEditEnabled(doc, {NODE_ROOT, "Network Devices", "", false}));
    EXPECT_FALSE(TreeEditEnabled(doc, {NODE_EVENTS, "Events", "Sw1", false}));
    EXPECT_TRUE(ListEditEnabled(Sw1()));
    EXPECT_FALSE(ListEditEnabled({}));
    EXPECT_FALSE(ListEditEnabled(doc.ContainerFor({NODE_HEARTBEAT, "HeartBeat", "Sw1", false})));
    EXPECT_FALSE(ListEditEnabled(doc.ContainerFor({NODE_EVENTS, "Events", "Sw1", false})));
    EXPECT_TRUE(ListEditEnabled(doc.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false})));
    EXPECT_FALSE(FindFilterEnabled({}));

    EXPECT_EQ(TreeContextMenu(doc, {NODE_ROOT, "Network Devices", "", false}).menu, TreeMenu::NewDevice);
    const TreeMenuState hb = TreeContextMenu(doc, {NODE_HEARTBEAT, "HeartBeat", "Sw1", false});
    EXPECT_FALSE(hb.remove);
    EXPECT_FALSE(hb.properties);
    const TreeMenuState ev = TreeContextMenu(doc, {NODE_EVENTS, "Events", "Sw1", false});
    EXPECT_FALSE(ev.remove);
    EXPECT_TRUE(ev.properties);
    const TreeMenuState dev = TreeContextMenu(doc, kSw1);
    EXPECT_TRUE(dev.remove && dev.duplicate && dev.properties && dev.exportItems && dev.importItem);
}

TEST_F(CommandsTest, ListContextMenuGreysByClickAndSelection) {
    struct Case {
        ListLayout layout;
        std::size_t selected;
        bool onRow;
        LONG type;
        ListMenuState want;
    };
    // show, new, delete, duplicate, properties, trap
    const Case cases[] = {
        {LAYOUT_HEARTBEAT, 1, true, 1, {false, true, true, true, true, true}},
        {LAYOUT_EVENTS, 0, false, 0, {false, true, true, true, true, true}},
        {LAYOUT_NETWORK_ANALYST, 0, false, 0, {false, true, true, true, true, true}},
        {LAYOUT_NETWORK_ANALYST, 1, true, 1, {true, false, false, false, true, false}},
        {LAYOUT_STANDARD, 0, false, 0, {true, true, false, false, false, false}},
        {LAYOUT_STANDARD, 1, true, DT_INTEGER32, {true, false, true, true, true, false}},
        {LAYOUT_STANDARD, 1, true, DT_TRAP, {true, false, true, true, true, true}},
        {LAYOUT_STANDARD, 3, true, DT_TRAP, {true, false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        const ListMenuState s = ListContextMenu(Sw1(), c.layout, c.selected, c.onRow, c.type);
        EXPECT_EQ(s.show, c.want.show) << c.layout << "/" << c.selected;
        if (!s.show)
            continue;
        EXPECT_EQ(s.newItem, c.want.newItem) << c.layout << "/" << c.selected;
        EXPECT_EQ(s.remove, c.want.remove) << c.layout << "/" << c.selected;
        EXPECT_EQ(s.duplicate, c.want.duplicate) << c.layout << "/" << c.selected;
        EXPECT_EQ(s.properties, c.want.properties) << c.layout << "/" << c.selected;
        EXPECT_EQ(s.trapData, c.want.trapData) << c.layout << "/" << c.selected;
    }
}

}  // namespace
}  // namespace orvalis::editor
