// Generation into the NetworkAnalyst sub-device and switching it on and off, against the real store
// and equation evaluator.

#include <gmock/gmock.h>

#include "editor/analyst/equations.h"
#include "editor/analyst/tests/analyst_fixture.h"
#include "editor/analyst/texts.h"
#include "editor/dialogs/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::analyst::test {
namespace {

using dialogs::GetNumber;
using dialogs::GetText;
using dialogs::test::Tag;
using ::testing::ElementsAre;

// Builds switch devices through the fixture and runs generation, port counting, enabling,
// disabling and switch-status building on them. It then inspects the tags left in the
// NetworkAnalyst sub-device and the history flags on the switch's own counters. Recorder collects
// messages into m_messages and questions into m_questions, and its argument is the answer given to
// questions (true for OK, false for Cancel). Points reads how many points the moving-average
// history flag holds on a tag, leaving 0 if the call fails.
LONG Points(IQueryItem* tag) {
    LONG points = 0;
    tag->get_HistoryFlagsValue(FLG_MOVAVG, &points);
    return points;
}

// 24 ports times three tags (buPctIn, buPctOut, buStat) plus one switchBUStat gives 73.
TEST_F(AnalystTest, TwentyFourPortSwitchGetsSeventyThreeTags) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw1", Range(1, 24)});
    // A flag set before generation shows that generation adds its bits without clearing this
    // existing one.
    Tag(sw.Get(), "ifInOctets.05")->put_HistoryFlags(FLG_MOVAVG);
    const GenerateResult result = Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder());
    EXPECT_TRUE(result.generated);
    EXPECT_EQ(result.ports, 24);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_TRUE(m_questions.empty());

    const std::vector<std::string> names = TagNames(Analyst(sw.Get()).Get());
    // ASSERT rather than EXPECT, so names.back() is never read from a short or empty list.
    ASSERT_EQ(names.size(), 73u);
    EXPECT_EQ(names.back(), "switchBUStat");

    ComPtr<IDevice> a = Analyst(sw.Get());
    ComPtr<IQueryItem> in07 = Tag(a.Get(), "buPctIn.07");
    ASSERT_TRUE(in07);
    EXPECT_EQ(GetText(in07.Get(), &IQueryItem::get_ObjectId), PercentEquation(Direction::Inbound, "07", "."));
    EXPECT_EQ(GetText(in07.Get(), &IQueryItem::get_Description),
              "Inbound percent bandwidth utilization on port 07.");
    EXPECT_EQ(GetNumber(in07.Get(), &IQueryItem::get_DataType), DT_FLOAT);
    EXPECT_EQ(GetNumber(in07.Get(), &IQueryItem::get_AccessType), ACC_READONLY);
    EXPECT_EQ(GetNumber(in07.Get(), &IQueryItem::get_HistoryFlags), FLG_MOVAVG);
    EXPECT_EQ(GetNumber(in07.Get(), &IQueryItem::get_Type), PT_BU_PERCENT);
    // Generated percent tags get a 30-point moving average; the status tags get no history at all.
    EXPECT_EQ(Points(in07.Get()), 30);
    ComPtr<IQueryItem> out24 = Tag(a.Get(), "buPctOut.24");
    EXPECT_EQ(GetText(out24.Get(), &IQueryItem::get_Description),
              "Outbound percent bandwidth utilization on port 24.");
    EXPECT_EQ(GetText(out24.Get(), &IQueryItem::get_ObjectId),
              PercentEquation(Direction::Outbound, "24", "."));
    ComPtr<IQueryItem> stat = Tag(a.Get(), "buStat.03");
    EXPECT_EQ(GetText(stat.Get(), &IQueryItem::get_ObjectId), StatusEquation("03"));
    EXPECT_EQ(GetText(stat.Get(), &IQueryItem::get_Description),
              "Inbound Bandwidth utilization status on port 03.");
    EXPECT_EQ(GetNumber(stat.Get(), &IQueryItem::get_Type), PT_BU_STATUS);
    EXPECT_EQ(GetNumber(stat.Get(), &IQueryItem::get_HistoryFlags), 0);
    ComPtr<IQueryItem> sws = Tag(a.Get(), "switchBUStat");
    EXPECT_EQ(GetNumber(sws.Get(), &IQueryItem::get_Type), PT_SWITCH_STATUS);
    // The switch status of a fresh device has an empty exclusion and covers all 24 ports.
    EXPECT_EQ(GetText(sws.Get(), &IQueryItem::get_ObjectId), SwitchStatusEquation("", 24, {}));

    // History on the counters: the previous value on all six, the delta time on ifOutUcastPkts;
    // other bits stay and ifSpeed is left alone.
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifInOctets.05").Get(), &IQueryItem::get_HistoryFlags),
              FLG_MOVAVG | FLG_PREVALUE);
    // Only ifOutUcastPkts gets the delta-time flag, because the percent equation reads its t from
    // that counter in both directions.
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifOutUcastPkts.24").Get(), &IQueryItem::get_HistoryFlags),
              FLG_PREVALUE | FLG_DTIME);
    for (const char* name : {"ifInUcastPkts.01", "ifInNUcastPkts.01", "ifOutNUcastPkts.01", "ifOutOctets.01"})
        EXPECT_EQ(GetNumber(Tag(sw.Get(), name).Get(), &IQueryItem::get_HistoryFlags), FLG_PREVALUE) << name;
    // ifSpeed is read as a plain value by the equation, so it needs no history.
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifSpeed.01").Get(), &IQueryItem::get_HistoryFlags), 0);
}

TEST_F(AnalystTest, CountersWithoutSeparatorAndSixtyFourBitCounters) {
    // An empty separator together with DT_COUNTER64 counters yields names like ifInOctets02 and
    // the 64-bit width for all three differences.
    ComPtr<IDevice> sw = MakeSwitch({"Sw2", Range(1, 3), "", DT_COUNTER64});
    Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder());
    const std::string eq =
        GetText(Tag(Analyst(sw.Get()).Get(), "buPctIn.02").Get(), &IQueryItem::get_ObjectId);
    EXPECT_EQ(eq, PercentEquation(Direction::Inbound, "02", "",
                                  {CounterWidth::Bits64, CounterWidth::Bits64, CounterWidth::Bits64}));
    EXPECT_NE(eq.find("val(ifInOctets02)"), std::string::npos);
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifOutUcastPkts03").Get(), &IQueryItem::get_HistoryFlags),
              FLG_PREVALUE | FLG_DTIME);
}

// Counting starts at port 1 and stops at the first missing number, so {2, 3} counts 0. 98 ports is
// the largest count accepted; at 99 the count becomes 0 with tooMany set and exactly one message.
TEST_F(AnalystTest, PortCounting) {
    struct Case {
        std::vector<int> ports;
        int counted;
        bool tooMany;
    };
    const std::vector<Case> cases = {
        {{1, 2, 4}, 2, false},  // a gap ends the count
        {{2, 3}, 0, false},
        {Range(1, 98), 98, false},
        {Range(1, 99), 0, true},
    };
    // The counter gives each switch its own name and labels failing cases.
    int n = 0;
    for (const Case& c : cases) {
        m_messages.clear();
        ComPtr<IDevice> sw = MakeSwitch({"Count" + std::to_string(++n), c.ports});
        const PortCount count = CountPorts(sw.Get(), ".", Recorder());
        EXPECT_EQ(count.ports, c.counted) << n;
        EXPECT_EQ(count.tooMany, c.tooMany) << n;
        EXPECT_EQ(m_messages.size(), c.tooMany ? 1u : 0u) << n;
    }
}

// With 99 ports the count is 0, so the question speaks of no ports. Answering OK still yields only
// switchBUStat, and the counters' history flags stay 0.
TEST_F(AnalystTest, NinetyNinePortsAsksAndMakesOnlyTheSwitchTag) {
    ComPtr<IDevice> sw = MakeSwitch({"Big", Range(1, 99)});
    Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder(true));
    // Once while counting, once more while the switch status equation is built.
    EXPECT_THAT(m_messages, ElementsAre(texts::kTooManyPorts, texts::kTooManyPorts));
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_NE(m_questions[0].find("detected no ethernet ports in this device"), std::string::npos);
    EXPECT_THAT(TagNames(Analyst(sw.Get()).Get()), ElementsAre("switchBUStat"));
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifOutUcastPkts.01").Get(), &IQueryItem::get_HistoryFlags), 0);
}

// A single port triggers the question. Cancel leaves no tags and no history flags, while answering
// OK afterwards makes the three port tags plus switchBUStat.
TEST_F(AnalystTest, OnePortAsksAndCancelLeavesEverythingAsItWas) {
    ComPtr<IDevice> sw = MakeSwitch({"One", {1}});
    const GenerateResult cancelled = Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder(false));
    EXPECT_FALSE(cancelled.generated);
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(
        m_questions[0],
        "Vorerid Ididero has detected one ethernet port in this device.  The device does not appear to be a "
        "switch.  Press OK to generate the Vorerid Ididero tags anyway.  Press Cancel to skip generating the "
        "Vorerid Ididero tags.");
    EXPECT_TRUE(TagNames(Analyst(sw.Get()).Get()).empty());
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifOutUcastPkts.01").Get(), &IQueryItem::get_HistoryFlags), 0);

    Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder(true));
    EXPECT_THAT(TagNames(Analyst(sw.Get()).Get()),
                ElementsAre("buPctIn.01", "buPctOut.01", "buStat.01", "switchBUStat"));
}

// With 2 ports there are 7 tags to make. The one that already exists is reported and not counted,
// so 6 are created and 7 are present in total.
TEST_F(AnalystTest, ATagThatExistsIsReportedAndTheRestIsMade) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw3", Range(1, 2)});
    dialogs::test::NewTag(Analyst(sw.Get()).Get(), "buStat.01", "return 0;");
    const GenerateResult result = Generate(Analyst(sw.Get()).Get(), sw.Get(), Recorder());
    EXPECT_THAT(m_messages, ElementsAre("Cannot create Vorerid Ididero Tag: name=buStat.01"));
    EXPECT_EQ(result.created, 6);
    EXPECT_EQ(TagNames(Analyst(sw.Get()).Get()).size(), 7u);
}

// The callback reports whether the node is already shown. While it is false, enabling generates
// (13 tags for 4 ports) and asks for the node to be added. While it is true, enabling changes
// nothing, so edited thresholds survive. Disabling removes the tags and the node but leaves the
// counters' history flags set.
TEST_F(AnalystTest, EnableOnceThenKeepThenDisable) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw4", Range(1, 4)});
    bool shown = false;
    const SwitchResult on = EnableNetworkAnalyst(
        sw.Get(), [&](const std::string&) { return shown; }, Recorder());
    EXPECT_EQ(on.addNode, "NetworkAnalyst");
    EXPECT_TRUE(on.changed);
    ASSERT_EQ(TagNames(Analyst(sw.Get()).Get()).size(), 13u);

    // Thresholds changed by the user survive another enabling while the node is shown.
    ComPtr<IQueryItem> stat = Tag(Analyst(sw.Get()).Get(), "buStat.01");
    stat->put_ObjectId(Bstr(WriteThresholds(StatusEquation("01"), 30, 40)));
    shown = true;
    const SwitchResult again = EnableNetworkAnalyst(
        sw.Get(), [&](const std::string&) { return shown; }, Recorder());
    EXPECT_TRUE(again.addNode.empty());
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(ReadThreshold(GetText(stat.Get(), &IQueryItem::get_ObjectId), kGreenMarker), 30);

    const SwitchResult off = DisableNetworkAnalyst(sw.Get());
    EXPECT_EQ(off.removeNode, "NetworkAnalyst");
    EXPECT_TRUE(off.changed);
    EXPECT_TRUE(TagNames(Analyst(sw.Get()).Get()).empty());
    EXPECT_EQ(GetNumber(Tag(sw.Get(), "ifOutUcastPkts.04").Get(), &IQueryItem::get_HistoryFlags),
              FLG_PREVALUE | FLG_DTIME);
}

// The typed exclusion is trimmed before it is embedded, and its parsed set decides which of the 12
// ports are skipped. A syntax error is reported through the recorder.
TEST_F(AnalystTest, SwitchStatusEquationFromTypedExclusions) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw5", Range(1, 12)});
    const std::string eq = BuildSwitchStatusEquation(" 1, 5 ,9-11 ", sw.Get(), Recorder());
    EXPECT_EQ(eq, SwitchStatusEquation("1, 5 ,9-11", 12, {1, 5, 9, 10, 11}));
    EXPECT_TRUE(m_messages.empty());
    BuildSwitchStatusEquation("1,,3", sw.Get(), Recorder());
    EXPECT_THAT(m_messages, ElementsAre(texts::kExclusionSyntaxError));
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
