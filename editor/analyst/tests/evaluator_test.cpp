// The generated equations run by the real equation evaluator over counter values as the engine
// hands them over: the percentages of known rates, counter wraps, resets of 64-bit counters, the
// statuses and the switch status.

#include <cmath>

#include "editor/analyst/equations.h"
#include "editor/analyst/tests/analyst_fixture.h"

namespace orvalis::editor::analyst::test {
namespace {

using Values = std::map<std::string, Variant>;

struct Interval {
    std::uint64_t octetsBefore = 0, octetsAfter = 0;
    std::uint64_t ucastBefore = 0, ucastAfter = 0;
    std::uint64_t nucastBefore = 0, nucastAfter = 0;
    std::int32_t seconds = 10;
    std::uint32_t speed = 100000000;
    bool wide = false;  // 64-bit counters
};

Values InboundValues(const Interval& i) {
    auto c = [&](std::uint64_t v) {
        return i.wide ? Counter64(v) : Counter32(static_cast<std::uint32_t>(v));
    };
    Values v;
    v["ifInOctets.01"] = c(i.octetsAfter);
    v["ifInOctets.01$iHist.pre"] = c(i.octetsBefore);
    v["ifInUcastPkts.01"] = c(i.ucastAfter);
    v["ifInUcastPkts.01$iHist.pre"] = c(i.ucastBefore);
    v["ifInNUcastPkts.01"] = c(i.nucastAfter);
    v["ifInNUcastPkts.01$iHist.pre"] = c(i.nucastBefore);
    v["ifOutUcastPkts.01$iHist.dTm"] = Variant(i.seconds);
    v["ifSpeed.01"] = Counter32(i.speed);
    return v;
}

double Inbound(const Interval& i, CounterWidth width = CounterWidth::Bits32) {
    return RunEquation(PercentEquation(Direction::Inbound, "01", ".", {width, width, width}),
                       InboundValues(i));
}

constexpr std::uint64_t k2to32 = 4294967296ULL;

TEST_F(AnalystTest, PercentOfAKnownRate) {
    // 100 Mbit/s for 10 s at 50 %: 62,500,000 octets; packets add 20 octets of framing each.
    EXPECT_EQ(Inbound({1000, 1000 + 62500000}), 50);
    EXPECT_EQ(Inbound({1000, 1000 + 50000000, 0, 50000}), 40 + 1);  // 40 % of octets, 1 % of framing
    // A gigabit port at 99.6 % rounds to 100; beyond the line rate the figure stays at 100.
    EXPECT_EQ(Inbound({0, 1245000000, 0, 0, 0, 0, 10, 1000000000}), 100);
    EXPECT_EQ(Inbound({0, 3000000000ULL, 0, 0, 0, 0, 10, 1000000000}), 100);
    // No delta time yet: one second is assumed.
    EXPECT_EQ(Inbound({0, 6250000, 0, 0, 0, 0, 0}), 50);
}

TEST_F(AnalystTest, ThirtyTwoBitCounterWrapGivesTheTrueFigure) {
    const std::uint64_t before = k2to32 - 1000000;
    const std::uint64_t after = 62500000 - 1000000;  // 62,500,000 octets later, past 2^32
    Interval wrap{before, after, k2to32 - 10, 30, k2to32 - 5, 5};
    EXPECT_EQ(Inbound(wrap), 50);
    // What the absolute difference made of it: a burst of 100 %.
    std::string old = PercentEquation(Direction::Inbound, "01", ".");
    for (const char* v : {"x1", "x2", "y1"})
        old = ReplaceAll(old, std::string("if(") + v + "<0)" + v + "+=4294967296;",
                         std::string(v) + "=Math.abs(" + v + ");");
    EXPECT_EQ(RunEquation(old, InboundValues(wrap)), 100);
}

TEST_F(AnalystTest, SixtyFourBitCountersOfFastPorts) {
    // Large 64-bit values keep their differences; a reset of the agent counts as no traffic.
    const std::uint64_t base = 1ULL << 50;
    EXPECT_EQ(Inbound({base, base + 62500000, 0, 0, 0, 0, 10, 100000000, true}, CounterWidth::Bits64), 50);
    EXPECT_EQ(Inbound({base, 1000, 0, 0, 0, 0, 10, 100000000, true}, CounterWidth::Bits64), 0);
}

TEST_F(AnalystTest, AMissingPreviousValueIsNoFigure) {
    Values v = InboundValues({1000, 2000});
    v["ifInOctets.01$iHist.pre"] = Variant();
    EXPECT_TRUE(std::isnan(RunEquation(PercentEquation(Direction::Inbound, "01", "."), v)));
}

TEST_F(AnalystTest, StatusFollowsTheThresholds) {
    const std::string status = StatusEquation("01");
    const std::string name = "NetworkAnalyst.buPctIn.01$iHist.moveavg";
    for (auto [average, expected] :
         {std::pair{0.0, 0}, {9.9, 0}, {10.0, 1}, {14.9, 1}, {15.0, 2}, {100.0, 2}})
        EXPECT_EQ(RunEquation(status, {{name, Variant(average)}}), expected) << average;
    EXPECT_EQ(RunEquation(WriteThresholds(status, 50, 80), {{name, Variant(60.0)}}), 1);

    const std::string sw = SwitchStatusEquation("2", 3, {2});
    EXPECT_EQ(
        RunEquation(sw, {{"NetworkAnalyst.buStat.01", Variant(1)}, {"NetworkAnalyst.buStat.03", Variant(0)}}),
        1);
    EXPECT_EQ(RunEquation(SwitchStatusEquation("", 0, {}), {}), 0);
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
