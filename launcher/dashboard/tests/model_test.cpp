// The dashboard's model: which items it watches for each kind of device, and how readings turn
// into tiles and events.

#include <gtest/gtest.h>

#include "launcher/dashboard/dashboard_model.h"

namespace orvalis::dashboard {
namespace {

using viewer::BrowseNode;

BrowseNode Leaf(const std::string& parent, const std::string& name) {
    // The id is parent and name joined by a dot, e.g. Leaf("Core", "sysName") has id
    // "Core.sysName".
    return {name, parent + "." + name, true, {}, true};
}

BrowseNode Branch(const std::string& parent, const std::string& name, std::vector<BrowseNode> children) {
    // A top-level branch's id is its name alone, so After can strip "Core." from its children's
    // ids.
    return {name, parent.empty() ? name : parent + "." + name, false, std::move(children), true};
}

// A switch with two ports and an event tag, an SNMP device, a ping-only device, a derived-only one.
std::vector<BrowseNode> Tree() {
    // Core's "buPctIn.01$iHist" folder and Events' Count leaf must be skipped; Derived has no
    // status item and gets no tile.
    return {
        Branch("", "Core",
               {Leaf("Core", "$KestrelDeviceStatus"), Leaf("Core", "sysName"),
                Branch("Core", "NetworkAnalyst",
                       {Leaf("Core.NetworkAnalyst", "switchBUStat"),
                        Branch("Core.NetworkAnalyst", "buPctIn",
                               {Leaf("Core.NetworkAnalyst.buPctIn", "01"),
                                Leaf("Core.NetworkAnalyst.buPctIn", "02")}),
                        Branch("Core.NetworkAnalyst", "buPctOut",
                               {Leaf("Core.NetworkAnalyst.buPctOut", "01"),
                                Leaf("Core.NetworkAnalyst.buPctOut", "02")}),
                        Branch("Core.NetworkAnalyst", "buPctIn.01$iHist",
                               {Leaf("Core.NetworkAnalyst.buPctIn.01$iHist", "prev")})}),
                Branch("Core", "Events", {Leaf("Core.Events", "Count"), Leaf("Core.Events", "Events_001")})}),
        Branch("", "Edge", {Leaf("Edge", "$KestrelDeviceStatus")}),
        Branch("", "Printer", {Leaf("Printer", "comStatus"), Leaf("Printer", "comTime")}),
        Branch("", "Derived", {Leaf("Derived", "sum")}),
    };
}

std::size_t Index(const DashboardModel& m, const std::string& id) {
    const auto ids = m.ItemIds();
    // Position in ItemIds, or the list's size when absent, an index Apply ignores.
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

TEST(DashboardModelTest, WatchesTheStatusSwitchAndEventItemsOfEachDevice) {
    DashboardModel m;
    m.SetTree(Tree());
    // Three tiles: Derived has no status and is dropped.
    ASSERT_EQ(m.Tiles().size(), 3u);
    EXPECT_EQ(m.Tiles()[0].name, "Core");
    EXPECT_TRUE(m.Tiles()[0].isSwitch);
    EXPECT_EQ(m.Tiles()[2].kind, DeviceKind::Ping);
    // Tree order per device: status, switch status, the buPctIn ports, then buPctOut, then events;
    // sysName, Count and the history leaf are absent.
    EXPECT_EQ(m.ItemIds(), (std::vector<std::string>{
                               "Core.$KestrelDeviceStatus", "Core.NetworkAnalyst.switchBUStat",
                               "Core.NetworkAnalyst.buPctIn.01", "Core.NetworkAnalyst.buPctIn.02",
                               "Core.NetworkAnalyst.buPctOut.01", "Core.NetworkAnalyst.buPctOut.02",
                               "Core.Events.Events_001", "Edge.$KestrelDeviceStatus", "Printer.comStatus"}));
}

TEST(DashboardModelTest, ReadingsMakeTilesAndEvents) {
    DashboardModel m;
    m.SetTree(Tree());
    auto at = [&](const std::string& id, const std::string& value, std::uint16_t quality = 192) {
        return Reading{Index(m, id), value, quality};
    };
    // Edge reads 0 from the start: down only once that has lasted, not at the first reading.
    for (int i = 1; i < DashboardModel::kDownReadingsWhenUnknown; ++i)
        m.Apply({at("Edge.$KestrelDeviceStatus", "0")}, "09:59:5" + std::to_string(i));
    // Four readings of 0 (i = 1 to 4) keep Edge unknown; the fifth, in the next Apply, turns it
    // down.
    EXPECT_EQ(m.Tiles()[1].health, Health::Unknown);
    EXPECT_TRUE(m.Events().empty());
    m.Apply({at("Core.$KestrelDeviceStatus", "1"), at("Edge.$KestrelDeviceStatus", "0"),
             at("Printer.comStatus", "1"), at("Core.NetworkAnalyst.switchBUStat", "0"),
             at("Core.NetworkAnalyst.buPctIn.01", "35"), at("Core.NetworkAnalyst.buPctOut.01", "5"),
             at("Core.NetworkAnalyst.buPctIn.02", "12.5"), at("Core.NetworkAnalyst.buPctOut.02", "80"),
             at("Core.Events.Events_001", "linkDown on port 3")},
            "10:00:00");
    EXPECT_EQ(m.Tiles()[0].health, Health::Up);
    EXPECT_EQ(m.Tiles()[1].health, Health::Down);
    EXPECT_EQ(m.Tiles()[2].health, Health::Up);
    const auto busiest = m.Tiles()[0].Busiest(1);
    ASSERT_EQ(busiest.size(), 1u);
    EXPECT_EQ(busiest[0].port, "02");
    EXPECT_EQ(busiest[0].out, 80);
    // The first known switch status, 0, logs nothing; the event reading is applied after Edge's
    // status, so it sits at the front.
    ASSERT_EQ(m.Events().size(), 2u);
    EXPECT_EQ(m.Events()[0].text, "Core: linkDown on port 3");
    EXPECT_EQ(m.Events()[1].text, "Edge is down");
    EXPECT_TRUE(m.Events()[1].alarm);

    // A device going down, one coming back, the switch turning red; the same event is not repeated.
    m.Apply({at("Core.$KestrelDeviceStatus", "0"), at("Edge.$KestrelDeviceStatus", "1"),
             at("Core.NetworkAnalyst.switchBUStat", "2"), at("Core.Events.Events_001", "linkDown on port 3")},
            "10:00:02");
    EXPECT_EQ(m.Tiles()[0].health, Health::Down);
    EXPECT_EQ(m.Tiles()[1].health, Health::Up);
    // Core drops at its first 0 because it was up, Edge comes back, the switch goes from 0 to 2;
    // the unchanged event text adds nothing, so 2 + 3 events.
    ASSERT_EQ(m.Events().size(), 5u);
    EXPECT_EQ(m.Events()[0].text, "Core bandwidth Red");
    EXPECT_EQ(m.Events()[1].text, "Edge is up again");
    EXPECT_EQ(m.Events()[2].text, "Core is down");
    EXPECT_EQ(m.Events()[2].time, "10:00:02");

    // A status the server does not vouch for is no data, not up.
    m.Apply({at("Printer.comStatus", "1", 24)}, "10:00:04");
    // Quality 24 is not kQualityGood, so the status is unknown; going from up to unknown logs
    // nothing.
    EXPECT_EQ(m.Tiles()[2].health, Health::Unknown);
    m.ServerLost("10:00:06");
    EXPECT_EQ(m.Tiles()[1].health, Health::Unknown);
    // Logged because tiles had known states before.
    EXPECT_EQ(m.Events()[0].text, "Connection to the OPC server lost");
}

TEST(DashboardModelTest, KeepsOnlyTheMostRecentEvents) {
    DashboardModel m;
    m.SetTree(Tree());
    const std::size_t edge = Index(m, "Edge.$KestrelDeviceStatus");
    m.Apply({{edge, "1", 192}}, "start");
    for (int i = 0; i < 80; ++i)
        m.Apply({{edge, i % 2 ? "1" : "0", 192}}, std::to_string(i));
    EXPECT_EQ(m.Events().size(), DashboardModel::kMaxEvents);
    EXPECT_EQ(m.Events().front().time, "79");
}

}  // namespace
}  // namespace orvalis::dashboard
