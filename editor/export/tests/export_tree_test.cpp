/*
 * Tests ExportTree built from the store's devices. It covers the node layout: the root, then
 * devices, then their tags, then a UserDefined node with derived tags only when there are some. It
 * also covers how a click on a box spreads to the nodes below, and how Records turns checked tags
 * into TagRecords in tree order. Names and Children flatten records and a node's children into
 * texts for comparison. Find looks up a child by its text under a given node index.
 */
#include "editor/export/export_tree.h"

#include <gtest/gtest.h>

#include "editor/export/export_texts.h"
#include "editor/export/tests/export_fixture.h"

namespace orvalis::editor::exporting::test {
namespace {

std::vector<std::string> Names(const std::vector<TagRecord>& records) {
    std::vector<std::string> names;
    for (const TagRecord& r : records)
        names.push_back(r.name);
    return names;
}

std::vector<std::string> Children(const ExportTree& tree, int node) {
    std::vector<std::string> texts;
    // `children` holds node indices, so each one is looked up again to get its text.
    for (int child : tree.Node(node).children)
        texts.push_back(tree.Node(child).text);
    return texts;
}

TEST_F(ExportTest, TreeListsDevicesTheirTagsAndTheirDerivedTagsAllCleared) {
    BuildSmallConfig();
    const ExportTree tree = ExportTree::Build(Devices());
    ASSERT_GT(tree.Size(), 0);
    // The root is node 0, which is why devices are found with Find(0, ...).
    EXPECT_EQ(tree.Node(0).text, "Orvalis");
    EXPECT_EQ(tree.Node(0).image, EXPORT_IMAGE_ROOT);
    EXPECT_EQ(Children(tree, 0), (std::vector<std::string>{"Switch1", "Ups1"}));

    const int sw = tree.Find(0, "Switch1");
    EXPECT_EQ(tree.Node(sw).data, NODE_DATA_DEVICE);
    EXPECT_EQ(tree.Node(sw).image, EXPORT_IMAGE_DEVICE);
    // Tags first, then the UserDefined sub-device; a trap's variables are not shown.
    EXPECT_EQ(Children(tree, sw), (std::vector<std::string>{"Alarm", "hcBytes", "ifInOctets", "ifSpeed",
                                                            "sysName", "UserDefined"}));
    const int derived = tree.Find(sw, "UserDefined");
    EXPECT_EQ(tree.Node(derived).data, NODE_DATA_DERIVED);
    EXPECT_EQ(Children(tree, derived), (std::vector<std::string>{"Label", "SpeedMb"}));
    // Alarm has no child nodes although the store gives it two variables. The variables appear
    // only in its records.
    EXPECT_TRUE(tree.Node(tree.Find(sw, "Alarm")).children.empty());
    EXPECT_EQ(tree.Node(tree.Find(sw, "Alarm")).image, EXPORT_IMAGE_TAG);

    // A device whose UserDefined sub-device is empty shows no node for it.
    EXPECT_EQ(Children(tree, tree.Find(0, "Ups1")), (std::vector<std::string>{"upsBatteryStatus"}));
    // Nothing starts checked, so Records gives nothing until a box is clicked.
    for (int i = 0; i < tree.Size(); ++i)
        EXPECT_FALSE(tree.Node(i).checked) << tree.Node(i).text;
    EXPECT_TRUE(tree.Records().empty());
}

TEST_F(ExportTest, ClickingADeviceChecksAndClearsEverythingBelowIt) {
    BuildSmallConfig();
    ExportTree tree = ExportTree::Build(Devices());
    const int sw = tree.Find(0, "Switch1");
    const int derived = tree.Find(sw, "UserDefined");
    const int speed = tree.Find(sw, "ifSpeed");

    tree.ClickCheckBox(speed);  // a tag checked before its device: the device's click wins
    tree.ClickCheckBox(sw);
    EXPECT_TRUE(tree.Node(sw).checked);
    EXPECT_TRUE(tree.Node(speed).checked);
    EXPECT_TRUE(tree.Node(derived).checked);
    for (int tag : tree.Node(derived).children)
        EXPECT_TRUE(tree.Node(tag).checked);
    EXPECT_FALSE(tree.Node(tree.Find(0, "Ups1")).checked);
    // Nine records: four plain tags, the trap's own record and its two variables, and the two
    // derived tags.
    EXPECT_EQ(tree.Records().size(), 9u);

    tree.ClickCheckBox(sw);
    // The indices from Switch1 to the second child of UserDefined cover its whole subtree, laid
    // out depth first. Each of them must be cleared by the second click.
    for (int i = sw; i <= derived + 2; ++i)
        EXPECT_FALSE(tree.Node(i).checked) << tree.Node(i).text;
    EXPECT_TRUE(tree.Records().empty());
}

TEST_F(ExportTest, RecordsFollowTreeOrderAndNameTrapsAndDerivedTags) {
    BuildSmallConfig();
    ExportTree tree = ExportTree::Build(Devices());
    const int sw = tree.Find(0, "Switch1");
    // Boxes are clicked out of tree order, yet Records still follows tree order.
    tree.ClickCheckBox(tree.Find(sw, "Alarm"));
    tree.ClickCheckBox(tree.Find(sw, "ifSpeed"));
    tree.ClickCheckBox(tree.Find(tree.Find(sw, "UserDefined"), "SpeedMb"));
    tree.ClickCheckBox(tree.Find(tree.Find(0, "Ups1"), "upsBatteryStatus"));
    const std::vector<TagRecord> records = tree.Records();
    // The trap's own record ends in ".Trap" (not the server's Switch1.Alarm.Alarm).
    EXPECT_EQ(Names(records),
              (std::vector<std::string>{"Switch1.Alarm.Trap", "Switch1.Alarm.V1", "Switch1.Alarm.V2",
                                        "Switch1.ifSpeed", "Switch1.UserDefined.SpeedMb",
                                        "Ups1.upsBatteryStatus"}));
    // The trap record comes from a plain device, so it is not an equation. The derived tag's
    // objectId is its equation text.
    EXPECT_FALSE(records[0].equation);
    EXPECT_TRUE(records[4].equation);
    EXPECT_EQ(records[4].objectId, "return Switch1.ifSpeed / 1000000;");

    // Only the device's own box checked (its tags cleared afterwards): nothing is written.
    ExportTree only = ExportTree::Build(Devices());
    // A checked device on its own yields no records; only checked tag nodes do.
    only.SetChecked(only.Find(0, "Ups1"), true);
    only.SetChecked(only.Find(only.Find(0, "Ups1"), "upsBatteryStatus"), false);
    EXPECT_TRUE(only.Records().empty());
}

TEST_F(ExportTest, DevicesAreListedUnderTheNamesTheEditorShows) {
    BuildSmallConfig();
    std::vector<ExportDevice> devices = Devices();
    devices[1].name = "Ups1Renamed";  // a rename the editor keeps pending until Save
    ExportTree tree = ExportTree::Build(devices);
    const int ups = tree.Find(0, "Ups1Renamed");
    ASSERT_GE(ups, 0);
    // Records names tags under the device node's text, not under the name the store still holds.
    tree.ClickCheckBox(ups);
    EXPECT_EQ(Names(tree.Records()), (std::vector<std::string>{"Ups1Renamed.upsBatteryStatus"}));
}

TEST_F(ExportTest, ATagDeletedAfterTheTreeWasBuiltIsSkipped) {
    BuildSmallConfig();
    ExportTree tree = ExportTree::Build(Devices());
    tree.ClickCheckBox(tree.Find(0, "Ups1"));
    ComPtr<IDevice> ups;
    // The tag is deleted from the store after the tree was built and its device checked.
    ASSERT_EQ(store_->ItemByName(Bstr("Ups1"), ups.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(ups->Delete(Bstr("upsBatteryStatus")), S_OK);
    // AppendTagRecords finds no tag and adds nothing, so Records comes back empty instead of
    // failing.
    EXPECT_TRUE(tree.Records().empty());
}

}  // namespace
}  // namespace orvalis::editor::exporting::test
