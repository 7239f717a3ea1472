// The tag list without widgets: layouts, fill, filter, sort and find.

#include <gtest/gtest.h>

#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"
#include "editor_env.h"

namespace orvalis::editor {
namespace {

using test::EditorEnv;

// Collects the column titles, so a layout's columns compare as one vector.
std::vector<std::string> Titles(const std::vector<ListColumn>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns)
        out.emplace_back(c.title);
    return out;
}

// Takes each row's first text, which is the Name column in every layout tested here.
std::vector<std::string> Names(const CItemEditor& list) {
    std::vector<std::string> out;
    for (const auto& r : list.Rows())
        out.push_back(r.texts[0]);
    return out;
}

// Sw1 has three plain tags and one trap with a single variable, plus one equation tag in its
// UserDefined sub-device; Ping1 has no tags. Each test opens a new document on these files.
struct ListTest : ::testing::Test {
    EditorEnv env;
    CKiteformDoc doc;
    void SetUp() override {
        env.Write({{"Sw1",
                    DEV_STANDARD,
                    {{"ifInOctets", ".1.3.6.1.2.1.2.2.1.10.1", DT_COUNTER32, "In", {}},
                     {"ifSpeed1", ".1.3.6.1.2.1.2.2.1.5.1", DT_GAUGE32, "speed", {}},
                     {"ifSpeed2", ".1.3.6.1.2.1.2.2.1.5.2", DT_GAUGE32, "Speed 2", {}},
                     {"linkDown",
                      ".1.3.6.1.6.3.1.1.5.3",
                      DT_TRAP,
                      "Link down",
                      {{"ifIndex", ".1.3.6.1.2.1.2.2.1.1", DT_INTEGER32, "", {}}}}},
                    {{"total", "return val(ifInOctets) * 8;", DT_FLOAT, "bits", {}}}},
                   {"Ping1", DEV_HEARTBEAT, {}, {}}});
        doc.Open({.connectServer = false, .progress = {}});
    }
    CDevicePtr Sw1() { return doc.ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true}); }
};

// The layout, and with it the column set, follows the type of the container set on the list; a new
// list starts in LAYOUT_STANDARD. TrapContainer opens a trap's variables as a container of their
// own.
TEST_F(ListTest, LayoutAndColumnsFollowTheContainer) {
    CItemEditor list;
    EXPECT_EQ(list.Layout(), LAYOUT_STANDARD);
    struct Case {
        CDevicePtr container;
        ListLayout layout;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases{
        {Sw1(), LAYOUT_STANDARD, {"Name", "Object ID", "Offset", "Description"}},
        {doc.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false}),
         LAYOUT_DERIVED,
         {"Name", "Derived Tag", "Description"}},
        {doc.ContainerFor({NODE_HEARTBEAT, "HeartBeat", "Sw1", false}),
         LAYOUT_HEARTBEAT,
         {"Name", "Description"}},
        {doc.ContainerFor({NODE_EVENTS, "Events", "Sw1", false}), LAYOUT_EVENTS, {"Name", "Description"}},
        {doc.TrapContainer(Sw1(), "linkDown"), LAYOUT_TRAP, {"Name", "Object ID", "Description"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.container);
        list.SetContainer(c.container, {});
        EXPECT_EQ(list.Layout(), c.layout);
        EXPECT_EQ(Titles(list.Columns()), c.titles);
    }
    // ColumnsOf works without any list, and a column's width depends on the total width passed in.
    EXPECT_EQ(ColumnsOf(LAYOUT_NETWORK_ANALYST).size(), 2u);
    EXPECT_EQ(ColumnsOf(LAYOUT_STANDARD)[2].Width(800), 50);
    EXPECT_EQ(ColumnsOf(LAYOUT_STANDARD)[3].Width(640), 280);
}

// Rows follow the store's order, which here matches the order written. The Offset text is "0" for
// a tag written without an offset.
TEST_F(ListTest, RowsCarryTheLayoutsTextsAndTheDataType) {
    CItemEditor list;
    list.SetContainer(Sw1(), {});
    ASSERT_EQ(list.Rows().size(), 4u);
    EXPECT_EQ(list.Rows()[0].texts,
              (std::vector<std::string>{"ifInOctets", ".1.3.6.1.2.1.2.2.1.10.1", "0", "In"}));
    EXPECT_EQ(list.Rows()[0].dataType, DT_COUNTER32);
    EXPECT_EQ(list.Rows()[3].dataType, DT_TRAP);
    list.SetContainer(doc.ContainerFor({NODE_DERIVED, "UserDefined", "Sw1", false}), {});
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].texts,
              (std::vector<std::string>{"total", "return val(ifInOctets) * 8;", "bits"}));
    list.SetContainer(doc.TrapContainer(Sw1(), "linkDown"), {});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifIndex"}));
}

// Without matchCase both sides compare case-blind. A text longer than the name never matches, as
// in "ab" against "xab".
TEST(TagFilterTest, MatchesByModeAndCase) {
    struct Case {
        const char* name;
        const char* text;
        int mode;
        bool matchCase;
        bool expected;
    };
    const Case cases[] = {
        {"eth0Speed", "speed", FILTER_CONTAINS, false, true},
        {"eth0Speed", "speed", FILTER_CONTAINS, true, false},
        {"eth0Speed", "ETH", FILTER_STARTS_WITH, false, true},
        // "starts with" a text that also occurs later matches only when the name begins with it.
        {"xethAeth", "eth", FILTER_STARTS_WITH, false, false},
        {"ethAeth", "eth", FILTER_STARTS_WITH, false, true},
        {"eth0Speed", "Speed", FILTER_ENDS_WITH, true, true},
        {"eth0Speed", "Spee", FILTER_ENDS_WITH, true, false},
        {"ab", "xab", FILTER_ENDS_WITH, false, false},
        {"eth0Speed", "ETH0SPEED", FILTER_EQUALS, false, true},
        {"eth0Speed", "ETH0SPEED", FILTER_EQUALS, true, false},
        {"eth0Speed", "eth0Spee", FILTER_EQUALS, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagFilter(c.text, c.mode, c.matchCase).Matches(c.name), c.expected)
            << c.name << " / " << c.text << " / " << c.mode;
}

// Empty text turns the filter off whatever its mode and case flag: every name matches and the
// status text is empty.
TEST(TagFilterTest, EmptyTextIsNoFilterAndTheStatusTextNamesTheMode) {
    TagFilter none("", FILTER_EQUALS, true);
    EXPECT_FALSE(none.Active());
    EXPECT_TRUE(none.Matches("anything"));
    EXPECT_EQ(none.StatusText(), "");
    EXPECT_EQ(TagFilter("eth", FILTER_STARTS_WITH, false).StatusText(),
              "Now showing tags whose name starts with eth");
    EXPECT_EQ(TagFilter("x", FILTER_ENDS_WITH, false).StatusText(),
              "Now showing tags whose name ends with x");
}

// The list and the document keep separate filters. list.SetFilter refills the rows at once, but
// IdleText reflects only the document's filter, and CancelFilter sets it back to "Ready".
TEST_F(ListTest, FilterChangesRefillAndTheIdleTextFollows) {
    CItemEditor list;
    doc.SetFilter(TagFilter("SPEED", FILTER_CONTAINS, false));
    list.SetContainer(Sw1(), doc.Filter());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifSpeed1", "ifSpeed2"}));
    EXPECT_EQ(doc.IdleText(), "Now showing tags whose name contains SPEED");
    list.SetFilter(TagFilter("speed2", FILTER_ENDS_WITH, false));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifSpeed2"}));
    list.SetFilter(TagFilter("IFS", FILTER_STARTS_WITH, true));
    // Case-sensitive "IFS" matches nothing, since every name begins with lowercase "if".
    EXPECT_TRUE(list.Rows().empty());
    doc.CancelFilter();
    list.SetFilter(doc.Filter());
    EXPECT_EQ(list.Rows().size(), 4u);
    EXPECT_EQ(doc.IdleText(), "Ready");
}

// One ascending flag, shared by every column, flips on each Sort call: first ascending, then
// descending, then ascending again on column 3. Descriptions "In", "Link down", "Speed 2", "speed"
// sort byte-wise, so uppercase comes before lowercase.
TEST_F(ListTest, SortingAlternatesWithOneFlagForAllColumns) {
    CItemEditor list;
    list.SetContainer(Sw1(), {});
    list.Sort(0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifInOctets", "ifSpeed1", "ifSpeed2", "linkDown"}));
    list.Sort(0);  // the same column again: reversed
    EXPECT_EQ(Names(list), (std::vector<std::string>{"linkDown", "ifSpeed2", "ifSpeed1", "ifInOctets"}));
    list.Sort(3);  // another column continues the alternation: ascending, byte-wise ("S" before "s")
    EXPECT_TRUE(list.LastSortAscending());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifInOctets", "linkDown", "ifSpeed2", "ifSpeed1"}));
}

// The arguments are text, match case, whole name, downward and the start row, with -1 meaning
// before the first row. The search begins just past the start row and stops at either end.
// Example: "speed" downward from -1 hits row 1, from 1 hits row 2, and from 2 finds nothing,
// because linkDown is the only row left.
TEST_F(ListTest, FindStepsFromTheMarkWithoutWrapping) {
    CItemEditor list;
    list.SetContainer(Sw1(), {});  // ifInOctets, ifSpeed1, ifSpeed2, linkDown
    EXPECT_EQ(list.Find("speed", false, false, true, -1), 1u);
    EXPECT_EQ(list.Find("speed", false, false, true, 1), 2u);
    EXPECT_EQ(list.Find("speed", false, false, true, 2), std::nullopt);  // no wrap to row 1
    EXPECT_EQ(list.Find("Speed", true, false, false, 3), 2u);
    EXPECT_EQ(list.Find("speed", true, false, true, -1), std::nullopt);  // case matters when asked
    EXPECT_EQ(list.Find("ifin", false, false, false, 1), 0u);
    EXPECT_EQ(list.Find("if", true, false, false, 0), std::nullopt);       // up from the first row
    EXPECT_EQ(list.Find("linkDown", true, false, true, 3), std::nullopt);  // down from the last row
    EXPECT_EQ(list.Find("ifspeed2", false, true, true, -1), 2u);
    EXPECT_EQ(list.Find("ifspeed", false, true, true, -1), std::nullopt);
}

// Both indexes refer to the rows as they were before removal, so rows 0 and 2 take out ifInOctets
// and ifSpeed2.
TEST_F(ListTest, RemovingRowsShiftsLaterIndexes) {
    CItemEditor list;
    list.SetContainer(Sw1(), {});
    list.RemoveRows({0, 2});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ifSpeed1", "linkDown"}));
}

}  // namespace
}  // namespace orvalis::editor
