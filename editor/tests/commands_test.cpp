// The commands on tags and devices against the real store and the real equation evaluator:
// the derived-tag dependency checks, duplicates, the events count and the update rules.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "editor/command_state.h"
#include "editor/dependency_check.h"
#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"
#include "editor/store_access.h"
#include "editor_env.h"

namespace orvalis::editor {
namespace {

using test::EditorEnv;

// The tree node of device Sw1, through which most tests reach its tag container.
const NodeRef kSw1{NODE_DEVICE, "Sw1", "Network Devices", true};

// The fixture sets up the dependencies the tests rely on. Sw1 has a, b, c, a trap with two
// variables, and its own derived tag twiceB, which uses b. Sw2 has x, and UserDefined's sum uses
// Sw2.x. So Sw1.b and Sw2.x are used, while Sw1.a is not.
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
        // Opens the written store without connecting to a server.
        doc.Open({.connectServer = false, .progress = {}});
    }
    // Looked up afresh on each call, so it reflects the document's current state.
    CDevicePtr Sw1() { return doc.ContainerFor(kSw1); }
    // A derived tag of Sw1, made as the tag list makes it.
    ComPtr<IQueryItem> NewDerivedTag(const std::string& name, const std::string& equation) {
        TagFields f;
        f.name = name;
        f.objectId = equation;
        return doc.NewTag(doc.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false}), f).tag;
    }
};

// Uses are reported by full identifier: twiceB writes val(b), yet only "Sw1.b" is found, not "b".
TEST_F(CommandsTest, DependencyCheckSeesBothKindsOfDerivedTags) {
    DependencyCheck check(doc.Store());
    ASSERT_TRUE(check.Available());
    EXPECT_TRUE(check.IsUsed("Sw1.b"));
    EXPECT_TRUE(check.IsUsed("Sw2.x"));
    EXPECT_FALSE(check.IsUsed("Sw1.a"));
    EXPECT_FALSE(check.IsUsed("b"));
}

// The uses the editor itself writes: an equation typed without "return" (which earlier editors
// stored with a dot in front, so that it no longer compiled), a history value, a syntax error
// elsewhere in the equation, names with blanks inside val(), a Vorerid Ididero equation.
TEST_F(CommandsTest, DependencyCheckFindsEveryUseAnEquationMakes) {
    CDevicePtr derived = doc.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false});
    ASSERT_TRUE(derived);
    struct Case {
        const char* equation;
        const char* used;
    } cases[] = {
        {"val(a) / (val(c) / 100)", "Sw1.c"},    {"return val(a$iHist.pre) - val(a);", "Sw1.a"},
        {"return val(c) +;", "Sw1.c"},           {"return val( c ) * 2;", "Sw1.c"},
        {"return val(trap.v1);", "Sw1.trap.v1"},
    };
    // Each case adds a probe, checks that the stored equation is exactly what was typed, and
    // builds a fresh check over the store. The probe is then removed so the next case starts
    // clean. For example, "val(a$iHist.pre)" counts as a use of Sw1.a, "val( c )" as Sw1.c, and
    // "val(trap.v1)" as the trap variable Sw1.trap.v1.
    for (const auto& c : cases) {
        TagFields f;
        f.name = "probe";
        f.objectId = c.equation;
        ASSERT_TRUE(doc.NewTag(derived, f).tag) << c.equation;
        EXPECT_EQ(GetText(derived.ItemByName("probe").Get(), &IQueryItem::get_ObjectId), c.equation);
        DependencyCheck check(doc.Store());
        EXPECT_TRUE(check.IsUsed(c.used)) << c.equation;
        EXPECT_EQ(check.UsersOf(c.used), (std::vector<std::string>{"Sw1.UserDefined.probe"})) << c.equation;
        derived.Delete("probe");
    }
    // An equation in Sw1's NetworkAnalyst sub-device names "NetworkAnalyst.buPctIn.01" relative to
    // Sw1. The check resolves it to Sw1.NetworkAnalyst.buPctIn.01, with the history suffix after
    // "$" dropped and the ".01" kept as part of the tag name.
    ComPtr<IDevice> sw1 = doc.DeviceByName("Sw1");
    ComPtr<IDevice> analyst = SubDevice(sw1.Get(), &IDevice::get_NetworkAnalyst);
    ComPtr<IQueryItem> status;
    analyst->NewItem(Bstr("buStat.01"), status.ReleaseAndGetAddressOf());
    status->put_ObjectId(Bstr("x=2;if(val(NetworkAnalyst.buPctIn.01$iHist.moveavg)<15)x=1;return x;"));
    EXPECT_EQ(DependencyCheck(doc.Store()).UsersOf("Sw1.NetworkAnalyst.buPctIn.01"),
              (std::vector<std::string>{"Sw1.NetworkAnalyst.buStat.01"}));
}

// Deleting a tag that a derived tag typed as in the issue uses is refused, before and after Save.
TEST_F(CommandsTest, ATagUsedByAnEquationTypedWithoutReturnCannotBeDeletedBeforeOrAfterSave) {
    ASSERT_TRUE(NewDerivedTag("rate", "val(a) / (val(c) / 100)"));
    // rate uses a and c, so only trap is deletable. The blocked entries follow the request order,
    // which puts c at index 1.
    TagDeletePlan plan = doc.PlanTagDelete(Sw1(), {"a", "c", "trap"});
    EXPECT_EQ(plan.deletable, std::vector<std::string>{"trap"});
    ASSERT_EQ(plan.blocked.size(), 2u);
    EXPECT_EQ(plan.blocked[1].name, "c");
    EXPECT_EQ(plan.blocked[1].usedBy, (std::vector<std::string>{"Sw1.UserDefined.rate"}));
    EXPECT_EQ(doc.DeleteTags(Sw1(), {"c"}).blocked, std::vector<std::string>{"c"});
    // The test expects Save to return nothing when it succeeds.
    ASSERT_TRUE(doc.Save().empty());

    // A second document reads the saved files, so the dependency must survive the save and reload,
    // not just live in memory.
    CKiteformDoc again;
    again.Open({.connectServer = false, .progress = {}});
    CDevicePtr reloaded = again.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false});
    EXPECT_EQ(GetText(reloaded.ItemByName("rate").Get(), &IQueryItem::get_ObjectId),
              "val(a) / (val(c) / 100)");
    const auto result = again.DeleteTags(again.ContainerFor(kSw1), {"c"});
    EXPECT_TRUE(result.removed.empty());
    EXPECT_EQ(result.blocked, std::vector<std::string>{"c"});
}

// A configuration saved by an earlier editor holds the equation with a dot in front: it loads
// without it, and its tags are protected.
TEST_F(CommandsTest, AnEquationSavedWithALeadingDotLoadsWithoutIt) {
    // "#" serves as a marker byte that is easy to find in the saved file and swap for "."; the
    // reload must then drop that leading dot.
    ASSERT_TRUE(NewDerivedTag("rate", "#val(a) / 100"));
    ASSERT_TRUE(doc.Save().empty());
    // The file as an earlier editor wrote it: the same bytes with "." where "#" is.
    const auto file = env.DataDir() / "Sw1.spi";
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Only the first occurrence is replaced; the equation appears once in the file.
    const auto at = bytes.find("#val(a)");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = '.';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    CKiteformDoc again;
    again.Open({.connectServer = false, .progress = {}});
    CDevicePtr reloaded = again.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false});
    EXPECT_EQ(GetText(reloaded.ItemByName("rate").Get(), &IQueryItem::get_ObjectId), "val(a) / 100");
    // The equation loaded without the dot still protects Sw1.a.
    EXPECT_TRUE(again.IsUsedByDerivedTag("Sw1.a"));
}

// DefaultTagFields makes new tags read-only.
TEST(TagFieldsTest, NewTagsOnlyRead) {
    EXPECT_EQ(DefaultTagFields().accessType, ACC_READONLY);
}

// The list shows a, b, c and trap as rows 0 to 3. b is blocked by twiceB, so the removed rows are
// 0 and 2. Removing them leaves b and trap, with b first.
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

// With checking on, Sw2 is refused because UserDefined.sum uses Sw2.x, and the document stays
// unmodified. Sw1 is deleted although twiceB uses Sw1.b. With checking off, Sw2 goes, and a second
// delete finds nothing.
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

// Deleting UserDefined removes sum with it, so Sw2.x is no longer used and its tag can be deleted.
TEST_F(CommandsTest, DerivedTagsOfADeviceBeingDeletedNoLongerHoldTagsBack) {
    EXPECT_TRUE(doc.IsUsedByDerivedTag("Sw2.x"));
    ASSERT_EQ(doc.DeleteDevice("UserDefined", false), DeleteDeviceResult::Deleted);
    EXPECT_FALSE(doc.IsUsedByDerivedTag("Sw2.x"));
    const auto result =
        doc.DeleteTags(doc.ContainerFor({NODE_DEVICE, "Sw2", "Network Devices", true}), {"x"});
    EXPECT_EQ(result.removed.size(), 1u);
}

TEST_F(CommandsTest, NewTagRefusedNameAndTrapOffset) {
    // The name "a" is taken, and an empty container gives the select-a-device message. Neither
    // refusal marks the document modified.
    TagFields f;
    f.name = "a";
    const TagResult taken = doc.NewTag(Sw1(), f);
    EXPECT_FALSE(taken.tag);
    EXPECT_EQ(taken.error, "Device Item a cannot be created.");
    EXPECT_EQ(doc.NewTag({}, f).error, "Please Select a Device");
    EXPECT_FALSE(doc.Modified());

    // Properties of the trap tag: a new offset reaches its variables.
    TagFields trap = ReadTag(Sw1().ItemByName("trap").Get());
    // Renaming the trap and setting offset 7 moves its variables under "Sw1.coldTrap" and gives
    // each of them offset 7.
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
    // The new variable gets the trap's 7, not the 99 asked for.
    ComPtr<IQueryItem> made = doc.NewTag(variables, v).tag;
    ASSERT_TRUE(made);
    EXPECT_EQ(GetLong(made.Get(), &IQueryItem::get_OffSetFromBase), 7);
}

TEST_F(CommandsTest, DuplicatesCopyFieldsAndTrapVariables) {
    ComPtr<IQueryItem> model = Sw1().ItemByName("trap");
    TagFields f = ReadTag(model.Get());
    f.name = "trapCopy";
    // The duplicate keeps the trap's OID and its variable count of 2.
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

// PrepareEvents returns 0 while only the Count tag exists, and creating Count marks the document
// modified. Raising the count from 0 to 3 adds Events_001 to Events_003, after which PrepareEvents
// returns 3. Lowering it from 3 to 1 leaves Count and Events_001.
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
    // Pads the number to three digits: 12 gives "Events_012".
    EXPECT_EQ(EventTagName("Events", 12), "Events_012");
}

// Among these nodes, tree editing is on for the device only. List editing is off for an empty
// container, HeartBeat and Events, but on for a device and its derived tags.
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

    // The root's menu offers New Device. HeartBeat allows neither remove nor properties; Events
    // allows properties only.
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

// The flags are listed in the order show, new, delete, duplicate, properties, trap. When show is
// false the other flags are not compared, so those rows hold placeholders. For a standard list: a
// click off any row enables only New. One Integer32 row enables delete, duplicate and properties,
// and one trap row also enables trap data. Three trap rows enable delete alone.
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
