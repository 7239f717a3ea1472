// What the switch dialogs read and write, and the checks of their OK buttons.

#include <gmock/gmock.h>

#include "editor/analyst/equations.h"
#include "editor/analyst/settings.h"
#include "editor/analyst/tests/analyst_fixture.h"
#include "editor/analyst/texts.h"
#include "editor/dialogs/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::analyst::test {
namespace {

using dialogs::GetText;
using dialogs::test::Tag;

// Generates tags on a fixture switch and checks what the dialogs read back from them, for percent,
// status and switch tags. It also checks the writers ApplySwitchStatus and ApplyPoints, and the
// checks behind the OK buttons. The CheckPoints and CheckThreshold checks return a message on
// refusal or nullopt on acceptance, and on acceptance write the parsed value through their out
// pointer. Points reads the moving-average point count of a named tag in a device.
LONG Points(IDevice* a, const std::string& name) {
    LONG points = 0;
    Tag(a, name)->get_HistoryFlagsValue(FLG_MOVAVG, &points);
    return points;
}

TEST_F(AnalystTest, DialogsReadTheirValuesFromTheTags) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw1", Range(1, 3)});
    ComPtr<IDevice> a = Analyst(sw.Get());
    Generate(a.Get(), sw.Get(), Recorder());

    // The port is shown as the plain number 3, not the two-digit text used in tag names.
    const PercentInfo percent = ReadPercentInfo(Tag(a.Get(), "buPctOut.03").Get());
    EXPECT_EQ(percent.Text(),
              "This tag calculates the bandwidth utilization of port 3 as a percentage.  A 30 point moving "
              "average is "
              "applied to this tag.");
    const StatusInfo status = ReadStatusInfo(Tag(a.Get(), "buStat.02").Get());
    EXPECT_EQ(status.Text(),
              "This tag calculates the status of port 2 from its inbound percent bandwidth utilization.");
    EXPECT_EQ(status.GreenText(), " 10% or less bandwidth utilization is Green (0)");
    EXPECT_EQ(status.YellowText(), " 15% or less bandwidth utilization is Yellow (1)");

    // A freshly generated device reads back the generation defaults: 10, 15, 30 points and an
    // empty exclusion.
    const SwitchSettings s = ReadSwitchSettings(a.Get(), Tag(a.Get(), "switchBUStat").Get());
    EXPECT_EQ(s.green, 10);
    EXPECT_EQ(s.yellow, 15);
    EXPECT_EQ(s.points, 30);
    EXPECT_EQ(s.exclusion, "");

    // An empty container: points 1, thresholds 0.
    ComPtr<IDevice> empty = Analyst(MakeSwitch({"Sw0", {}}).Get());
    ComPtr<IQueryItem> lone = dialogs::test::NewTag(empty.Get(), "x", "/*EXCLUDE:4*/m=0;return m;");
    const SwitchSettings none = ReadSwitchSettings(empty.Get(), lone.Get());
    EXPECT_EQ(none.points, 1);
    EXPECT_EQ(none.green, 0);
    EXPECT_EQ(none.exclusion, "4");
}

TEST_F(AnalystTest, SwitchStatusOkWritesEveryTag) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw1", Range(1, 4)});
    ComPtr<IDevice> a = Analyst(sw.Get());
    Generate(a.Get(), sw.Get(), Recorder());
    ComPtr<IQueryItem> tag = Tag(a.Get(), "switchBUStat");
    // Green 12.6, yellow 20, 45 points and a padded exclusion list. Each status tag gets 13/20,
    // each percent tag 45 points, and the switch tag the trimmed exclusion.
    ApplySwitchStatus(a.Get(), tag.Get(), {12.6, 20, 45, " 1 , 3 "}, Recorder());
    for (int p = 1; p <= 4; ++p) {
        const std::string eq =
            GetText(Tag(a.Get(), "buStat." + PortText(p)).Get(), &IQueryItem::get_ObjectId);
        EXPECT_EQ(eq, WriteThresholds(StatusEquation(PortText(p)), 13, 20));
        EXPECT_NE(eq.find("/*REPLACE*/GREEN=13;/*REPLACE*/YELLOW=20;"), std::string::npos);
        EXPECT_EQ(Points(a.Get(), "buPctIn." + PortText(p)), 45);
        EXPECT_EQ(Points(a.Get(), "buPctOut." + PortText(p)), 45);
    }
    EXPECT_EQ(GetText(tag.Get(), &IQueryItem::get_ObjectId), SwitchStatusEquation("1 , 3", 4, {1, 3}));
    EXPECT_EQ(ReadSwitchSettings(a.Get(), tag.Get()).exclusion, "1 , 3");

    // ApplyPoints changes only the moving-average points of the percent tags.
    ApplyPoints(a.Get(), 7);
    EXPECT_EQ(Points(a.Get(), "buPctIn.02"), 7);
}

TEST_F(AnalystTest, OkChecks) {
    int points = 0;
    // Points must be a whole number from 1 to 200; the surrounding spaces in " 200 " are accepted.
    for (const std::string bad : {"0", "201", "", "abc", "1.5", "-3", "99999"})
        EXPECT_EQ(CheckPoints(bad, &points),
                  std::optional<std::string>("Please enter an integer between 1 and 200."))
            << bad;
    EXPECT_EQ(CheckPoints(" 200 ", &points), std::nullopt);
    EXPECT_EQ(points, 200);

    double v = 0;
    // Thresholds may have decimals but must lie from 0 to 100.
    for (const std::string bad : {"-0.5", "100.5", "", "x"})
        EXPECT_EQ(CheckThreshold(bad, &v),
                  std::optional<std::string>("Please enter a number between 0 and 100."))
            << bad;
    EXPECT_EQ(CheckThreshold("12.6", &v), std::nullopt);
    EXPECT_DOUBLE_EQ(v, 12.6);

    // Equal green and yellow are accepted; only green above yellow is refused.
    EXPECT_EQ(CheckThresholdOrder(20, 20), std::nullopt);
    EXPECT_EQ(CheckThresholdOrder(20, 19), std::optional<std::string>(texts::kGreenAboveYellow));
    EXPECT_TRUE(CheckExclusionText("1*/x"));
    EXPECT_FALSE(CheckExclusionText("1,5,9-11"));
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
