// The equation texts and the settings kept inside them, without store or evaluator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/analyst/equations.h"

namespace orvalis::editor::analyst {
namespace {

// The inbound equation of port 3 as the older editors wrote it, with the absolute difference.
const std::string kAbsInbound03 =
    "x1=val(ifInUcastPkts.03)-val(ifInUcastPkts.03$iHist.pre);x1=Math.abs(x1);x2=val(ifInNUcastPkts.03)-val("
    "ifInNUcastPkts.03$iHist.pre);x2=Math.abs(x2);x=(x1+x2)*16;y1=val(ifInOctets.03)-val(ifInOctets.03$iHist."
    "pre);"
    "y1=Math.abs(y1);y=y1*0.8;t=val(ifOutUcastPkts.03$iHist.dTm);if(t<=0) "
    "t=1;n=val(ifSpeed.03)/1000;if(n<=0) "
    "n=100000000;rv=Math.round(((y+x)/t)/n);if(rv>100) rv=100;return rv;";

// Checks the equation texts against literal expectations, with no store or evaluator involved. The
// texts are the percent, status and switch status equations. Also checked are the helpers that
// read settings back out of those texts: thresholds behind markers, the exclusion comment,
// exclusion lists and port numbers in tag names. WithWrap turns the absolute-difference text into
// the wrap form, so the percent equations can be compared with the older text and shown to differ
// only in those three lines.
std::string WithWrap(std::string text) {
    // For each of x1, x2 and y1, the Math.abs line is swapped for one that adds 2^32 when the
    // difference is negative, which undoes a 32-bit counter wrap.
    for (const char* v : {"x1", "x2", "y1"})
        text = ReplaceAll(text, std::string(v) + "=Math.abs(" + v + ");",
                          std::string("if(") + v + "<0)" + v + "+=4294967296;");
    return text;
}

TEST(AnalystEquations, PercentEquationDiffersFromTheOldOneOnlyInTheWrapLines) {
    // Without a widths argument, all three differences get the 32-bit wrap line.
    EXPECT_EQ(PercentEquation(Direction::Inbound, "03", "."), WithWrap(kAbsInbound03));
    // Outbound renames only the three counted In counters. The delta time is still read from
    // ifOutUcastPkts and the speed from ifSpeed, in both directions.
    std::string outbound = ReplaceAll(kAbsInbound03, "ifInUcastPkts", "ifOutUcastPkts");
    outbound = ReplaceAll(outbound, "ifInNUcastPkts", "ifOutNUcastPkts");
    outbound = ReplaceAll(outbound, "ifInOctets", "ifOutOctets");
    EXPECT_EQ(PercentEquation(Direction::Outbound, "03", "."), WithWrap(outbound));
    // No separator: the names run into the port.
    EXPECT_EQ(PercentEquation(Direction::Inbound, "03", ""),
              ReplaceAll(WithWrap(kAbsInbound03), ".03", "03"));
}

// The widths apply in the order x1 (unicast), x2 (non-unicast), y1 (octets). A 64-bit counter that
// goes down is clamped to 0 instead of wrapped.
TEST(AnalystEquations, SixtyFourBitCountersTreatADropAsAReset) {
    const std::string text = PercentEquation(
        Direction::Inbound, "01", ".", {CounterWidth::Bits32, CounterWidth::Bits64, CounterWidth::Bits64});
    EXPECT_NE(text.find("if(x1<0)x1+=4294967296;"), std::string::npos);
    EXPECT_NE(text.find("if(x2<0)x2=0;"), std::string::npos);
    EXPECT_NE(text.find("if(y1<0)y1=0;"), std::string::npos);
}

TEST(AnalystEquations, StatusAndSwitchEquations) {
    EXPECT_EQ(StatusEquation("03"),
              "/*REPLACE*/GREEN=10;/*REPLACE*/"
              "YELLOW=15;x=2;if(val(NetworkAnalyst.buPctIn.03$iHist.moveavg)<YELLOW)x="
              "1;if(val(NetworkAnalyst.buPctIn.03$iHist.moveavg)<GREEN)x=0;return x;");
    // The exclusion text is kept verbatim in a leading comment. The maximum then runs over ports 1
    // to 3, skips excluded port 2 and uses two-digit port texts. Starting at m=0, the result is 0
    // when nothing is read.
    EXPECT_EQ(SwitchStatusEquation("2", 3, {2}),
              "/*EXCLUDE:2*/"
              "m=0;t=val(NetworkAnalyst.buStat.01);if(t>m)m=t;t=val(NetworkAnalyst.buStat.03);if(t>m)m=t;"
              "return m;");
    // With zero ports the equation reduces to returning 0.
    EXPECT_EQ(SwitchStatusEquation("", 0, {}), "/*EXCLUDE:*/m=0;return m;");
}

TEST(AnalystEquations, ThresholdsReadAndWritten) {
    const std::string status = StatusEquation("01");
    // A generated status equation carries GREEN=10 and YELLOW=15 right after each marker.
    EXPECT_EQ(ReadThreshold(status, kGreenMarker), 10);
    EXPECT_EQ(ReadThreshold(status, kYellowMarker), 15);
    // A green of 12.6 is written as the whole number 13; yellow 20 stays 20.
    const std::string changed = WriteThresholds(status, 12.6, 20);
    EXPECT_EQ(changed, ReplaceAll(ReplaceAll(status, "GREEN=10;", "GREEN=13;"), "YELLOW=15;", "YELLOW=20;"));
    EXPECT_EQ(ReadThreshold(changed, kGreenMarker), 13);
    // Missing marker, missing ";", garbage: 0, and writing leaves such an equation alone.
    for (const std::string bad : {"x=2;return x;", "/*REPLACE*/GREEN=10", "/*REPLACE*/GREEN=abc;"})
        EXPECT_EQ(ReadThreshold(bad, kGreenMarker), 0) << bad;
    // An equation whose threshold cannot be read is returned unchanged by the writer.
    EXPECT_EQ(WriteThresholds("x=2;return x;", 5, 6), "x=2;return x;");
    EXPECT_EQ(WriteThresholds("/*REPLACE*/GREEN=10", 5, 6), "/*REPLACE*/GREEN=10");
    // Every occurrence of the old text changes.
    EXPECT_EQ(WriteThresholds("/*REPLACE*/GREEN=1;a;/*REPLACE*/GREEN=1;", 4, 0),
              "/*REPLACE*/GREEN=4;a;/*REPLACE*/GREEN=4;");
}

TEST(AnalystEquations, ExclusionTextOfAnEquation) {
    EXPECT_EQ(ExclusionText("/*EXCLUDE: 1, 5 ,9-11*/m=0;return m;"), " 1, 5 ,9-11");
    EXPECT_EQ(ExclusionText("m=0;return m;"), "");
    EXPECT_EQ(ExclusionText("/*EXCLUDE:1"), "");
}

TEST(AnalystEquations, ExclusionLists) {
    struct Case {
        std::string text;
        std::set<int> ports;
        std::vector<std::string> messages;
    };
    const std::string syntax = "Syntax error in exclusion list:";
    auto invalid = [](const std::string& s) { return "Invalid number in exclusion list: " + s; };
    // Reversed ranges are accepted: "12-10" gives 10 to 12. After a syntax error, parsing stops
    // and keeps what came before it, as in "1,,5" giving only 1. A bad number reports once and
    // adds -1, and "3-" then spans -1 up to 3. Numbers must fit in -32768..32767, so 32768 is
    // refused.
    const std::vector<Case> cases = {
        {"1,5,9-11", {1, 5, 9, 10, 11}, {}},
        {" 1, 5 ,9-11 ", {1, 5, 9, 10, 11}, {}},
        {"\t12-10", {10, 11, 12}, {}},
        {"1,,5", {1}, {syntax}},
        {"1,", {1}, {}},
        {",3", {}, {syntax}},
        {"-5", {-5}, {}},
        {"3-", {-1, 0, 1, 2, 3}, {invalid("")}},
        {"32767", {32767}, {}},
        {"32768", {-1}, {invalid("32768")}},
        {"2,-32769", {-1, 2}, {invalid("-32769")}},
        {"abc,4", {-1, 4}, {invalid("abc")}},
        {"1-x", {-1, 0, 1}, {invalid("x")}},
        {"7*/", {-1}, {invalid("7*/")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        // Each message reaches the callback in the order it arises, so the vector's order is
        // checked too.
        EXPECT_EQ(ParseExclusionList(c.text, [&](const std::string& m) { messages.push_back(m); }), c.ports)
            << c.text;
        EXPECT_EQ(messages, c.messages) << c.text;
    }
}

TEST(AnalystEquations, PortOfTagName) {
    // The port is the number after the dot. A name without a dot, or with non-digits after it,
    // gives 0.
    EXPECT_EQ(PortOfTagName("buPctIn.07"), 7);
    EXPECT_EQ(PortOfTagName("buStat.98"), 98);
    EXPECT_EQ(PortOfTagName("switchBUStat"), 0);
    EXPECT_EQ(PortOfTagName("buStat.x1"), 0);
    // Port texts are padded to two digits.
    EXPECT_EQ(PortText(7), "07");
}

}  // namespace
}  // namespace orvalis::editor::analyst
