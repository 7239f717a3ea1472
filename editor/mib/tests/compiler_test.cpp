// Generate mode on small modules: one case per rule of the compiler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor/mib/compiler.h"
#include "editor/mib/point_line.h"
#include "editor/pointfile/point_format.h"

namespace orvalis::mib {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Wraps statements in a module.
std::string Module(const std::string& body, const std::string& name = "TEST-MIB") {
    // Every module imports enterprises and defines test as enterprises 99, so a scalar at { test 1
    // } has the OID .1.3.6.1.4.1.99.1, and its point line carries .0 appended.
    return name + " DEFINITIONS ::= BEGIN\nIMPORTS enterprises, OBJECT-TYPE, Integer32 FROM SNMPv2-SMI;\n" +
           "test OBJECT IDENTIFIER ::= { enterprises 99 }\n" + body + "\nEND\n";
}

// Answers column walks without a network: it records each column OID asked for, then either fails
// with a fixed message or reports rows numbered 10, 20, … up to the rows count.
class FakeDevice : public DeviceQueries {
  public:
    int rows = 0;
    bool fail = false;
    std::vector<std::string> walked;
    ColumnWalk WalkColumn(const std::string& oid) override {
        walked.push_back(oid);
        ColumnWalk w;
        if (fail) {
            w.ok = false;
            w.message = "SNMPUtil Failed:  error code=-1";
            return w;
        }
        // With rows = 2 and column .1.3.6.1.4.1.99.2.1.2, the rows are ….2.1.2.10 and ….2.1.2.20;
        // the compiler names them .01 and .02 by their order, not by these suffixes.
        for (int i = 1; i <= rows; ++i)
            w.rows.push_back(oid + "." + std::to_string(i * 10));
        return w;
    }
};

struct Output {
    std::vector<std::string> lines;  // point lines (comment lines left out)
    std::vector<std::string> all;    // every line
    std::vector<std::string> messages;
    std::vector<std::string> progress;
};

// Scans the text as test.mib, compiles every module into one TemplateLines, then keeps all lines
// and, separately, those not starting with ##. The callbacks capture run by reference and are used
// only while the local compiler lives.
Output Compile(const std::string& text, bool quiet = false, DeviceQueries* device = nullptr) {
    Output run;
    TemplateLines out;
    CompileOptions options;
    options.quiet = quiet;
    options.device = device;
    options.message = [&](const std::string& m) { run.messages.push_back(m); };
    options.progress = [&](const std::string& m) { run.progress.push_back(m); };
    MibCompiler compiler(&out, options);
    ScanResult scan = ScanMibText(text, "test.mib");
    // A scan failure fails the test, but compiling still goes on over whatever modules the scan
    // returned.
    EXPECT_TRUE(scan.ok) << scan.error;
    for (const auto& m : scan.modules)
        compiler.CompileModule(m);
    run.all = out.Lines();
    for (const auto& l : out.Lines())
        if (!l.starts_with("##"))
            run.lines.push_back(l);
    return run;
}

// Builds an SMIv2 OBJECT-TYPE; value is the text put between the braces of ::=, such as "test 1".
std::string Scalar(const std::string& name, const std::string& syntax, const std::string& access,
                   const std::string& value, const std::string& description = "d") {
    return name + " OBJECT-TYPE\n  SYNTAX " + syntax + "\n  MAX-ACCESS " + access +
           "\n  STATUS current\n  DESCRIPTION\n    \"" + description + "\"\n  ::= { " + value + " }\n";
}

// Traces behind the cases: { iso(1) org(3) dod(6) 1 } is .1.3.6.1, so b at { root 7 } is
// .1.3.6.1.7.0. Both definitions of dup still write a line each, but child { dup 5 } resolves
// through the second to .99.2.5.0. The trap boom at ::= 3 under ENTERPRISE test gets .99.3 with no
// .0, then one line for each known variable with boom as the parent; the unknown nope gets none.
// An empty DESCRIPTION gives "no description".
TEST(MibCompiler, EdgeCases) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> lines;
    };
    // In each expected line the fields are: name; parent (only for a trap's variables); OID; a
    // field that is 0 for objects and empty for notifications; access (1 read-only, 0 read-write,
    // -1 read-create); type code (13 for notifications); poll rate 1; and the quoted description.
    const std::vector<Case> cases = {
        {"a -- inside a description does not cut the line",
         Scalar("a", "Integer32", "read-only", "test 1", "one -- two\n   three"),
         {"a,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"one - two three\""}},
        {"iso(1) org(3) dod(6) resolve by their numbers",
         "root OBJECT IDENTIFIER ::= { iso(1) org(3) dod(6) 1 }\n" +
             Scalar("b", "INTEGER", "read-write", "root 7"),
         {"b,,.1.3.6.1.7.0,0,0,1,1,\"d\""}},
        {"an OBJECT IDENTIFIER defined twice keeps its first value",
         "grp OBJECT IDENTIFIER ::= { test 1 }\ngrp OBJECT IDENTIFIER ::= { test 2 }\n" +
             Scalar("c", "INTEGER", "read-only", "grp 1"),
         {"c,,.1.3.6.1.4.1.99.1.1.0,0,1,1,1,\"d\""}},
        {"an OBJECT-TYPE defined twice keeps its last",
         Scalar("dup", "INTEGER", "read-only", "test 1") + Scalar("dup", "INTEGER", "read-only", "test 2") +
             Scalar("child", "INTEGER", "read-only", "dup 5"),
         {"dup,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\"", "dup,,.1.3.6.1.4.1.99.2.0,0,1,1,1,\"d\"",
          "child,,.1.3.6.1.4.1.99.2.5.0,0,1,1,1,\"d\""}},
        {"Counter64 is 3 though Counter occurs in it; DisplayString (SIZE) is 4",
         Scalar("big", "Counter64", "read-only", "test 1") +
             Scalar("name", "DisplayString (SIZE (0..255))", "read-only", "test 2"),
         {"big,,.1.3.6.1.4.1.99.1.0,0,1,3,1,\"d\"", "name,,.1.3.6.1.4.1.99.2.0,0,1,4,1,\"d\""}},
        {"a textual convention becomes a known type",
         "InterfaceIndex ::= TEXTUAL-CONVENTION\n  DISPLAY-HINT \"d\"\n  STATUS current\n"
         "  DESCRIPTION \"An index. SYNTAX words in here do not count.\"\n  SYNTAX Integer32 "
         "(1..2147483647)\n" +
             Scalar("idx", "InterfaceIndex", "read-only", "test 1"),
         {"idx,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\""}},
        {"read-create gives -1, not-accessible no line, UNITS no part of the type",
         Scalar("rc", "Gauge32", "read-create", "test 1") +
             Scalar("na", "Integer32", "not-accessible", "test 2") +
             "u OBJECT-TYPE\n SYNTAX Counter64\n UNITS \"bytes\"\n MAX-ACCESS read-only\n STATUS current\n"
             " DESCRIPTION \"d\"\n ::= { test 3 }\n",
         {"rc,,.1.3.6.1.4.1.99.1.0,0,-1,10,1,\"d\"", "u,,.1.3.6.1.4.1.99.3.0,0,1,3,1,\"d\""}},
        {"an unmatched syntax is written as it stands, without commas",
         Scalar("f", "Float (SIZE(1,2))", "read-only", "test 1"),
         {"f,,.1.3.6.1.4.1.99.1.0,0,1,Float (SIZE(1 2)),1,\"d\""}},
        {"type assignments learn types; SMIv1 ACCESS",
         "Percent ::= INTEGER (0..100)\nlow OBJECT-TYPE\n SYNTAX Percent\n ACCESS read-only\n STATUS "
         "mandatory\n"
         " ::= { test 4 }\n",
         {"low,,.1.3.6.1.4.1.99.4.0,0,1,1,1,\"no description\""}},
        {"a TRAP-TYPE and its VARIABLES",
         Scalar("v1", "Integer32", "read-only", "test 1") + Scalar("v2", "Integer32", "read-only", "test 2") +
             "boom TRAP-TYPE\n ENTERPRISE test\n VARIABLES { v1, v2,\n nope }\n DESCRIPTION \"It blew.\"\n "
             "::= 3\n",
         {"v1,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\"", "v2,,.1.3.6.1.4.1.99.2.0,0,1,1,1,\"d\"",
          "boom,,.1.3.6.1.4.1.99.3,,0,13,1,\"It blew.\"", "v1,boom,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\"",
          "v2,boom,.1.3.6.1.4.1.99.2.0,0,1,1,1,\"d\""}},
        {"a NOTIFICATION-TYPE and its OBJECTS; a longer name sharing the prefix is not taken",
         Scalar("vLong", "Integer32", "read-only", "test 1") +
             Scalar("v", "Integer32", "read-only", "test 2") +
             "note NOTIFICATION-TYPE\n OBJECTS { v }\n STATUS current\n DESCRIPTION \"n\"\n ::= { test 0 1 "
             "}\n",
         {"vLong,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\"", "v,,.1.3.6.1.4.1.99.2.0,0,1,1,1,\"d\"",
          "note,,.1.3.6.1.4.1.99.0.1,,0,13,1,\"n\"", "v,note,.1.3.6.1.4.1.99.2.0,0,1,1,1,\"d\""}},
        {"identities and groups: names defined, no lines",
         "mod MODULE-IDENTITY\n LAST-UPDATED \"2020\"\n ORGANIZATION \"o\"\n CONTACT-INFO \"c\"\n "
         "DESCRIPTION \"x\"\n"
         " ::= { test 5 }\nid OBJECT-IDENTITY\n STATUS current\n DESCRIPTION \"i\"\n ::= { mod 1 }\n"
         "grp OBJECT-GROUP\n OBJECTS { x }\n STATUS current\n DESCRIPTION \"g\"\n ::= { id 9 }\n" +
             Scalar("w", "IpAddress", "read-only", "id 2"),
         {"w,,.1.3.6.1.4.1.99.5.1.2.0,0,1,8,1,\"d\""}},
    };
    // Messages are checked as well, so a case that produces its lines but also reports something
    // still fails.
    for (const auto& c : cases) {
        const Output run = Compile(Module(c.body));
        EXPECT_THAT(run.lines, ElementsAreArray(c.lines)) << c.what;
        // messages[0] is read only when a message exists, because the streamed text is built even
        // when the expectation holds.
        EXPECT_TRUE(run.messages.empty()) << c.what << ": " << (run.messages.empty() ? "" : run.messages[0]);
    }
}

TEST(MibCompiler, ModuleSectionHeaderAndProgress) {
    const Output run = Compile(Module(Scalar("a", "Integer32", "read-only", "test 1"), "ACME-MIB"));
    // The header is a ## line, the module name, the file name that was given to ScanMibText, and a
    // closing ##, all ahead of the module's point lines.
    EXPECT_THAT(run.all, ElementsAre("##", "## Module ACME-MIB", "## Private MIB File test.mib", "##",
                                     "a,,.1.3.6.1.4.1.99.1.0,0,1,1,1,\"d\""));
    EXPECT_THAT(run.progress, ElementsAre("Reading Module = ACME-MIB"));
}

// lost hangs under the undefined nowhere, so it gets no OID, and kid under lost fails the same
// way. Each gives its own error ending in a newline, in statement order; quiet suppresses both
// messages.
TEST(MibCompiler, UnknownParentIsReportedUnlessQuiet) {
    const std::string text = Module(Scalar("lost", "Integer32", "read-only", "nowhere 1") +
                                    Scalar("kid", "Integer32", "read-only", "lost 1"));
    const Output loud = Compile(text);
    EXPECT_TRUE(loud.lines.empty());
    EXPECT_THAT(
        loud.messages,
        ElementsAre("MIB Generator Error in module TEST-MIB: Parent nowhere not found for identifier lost\n",
                    "MIB Generator Error in module TEST-MIB: Parent lost not found for identifier kid\n"));
    EXPECT_TRUE(Compile(text, true).messages.empty());
}

// Lays out a table at { test 2 }, with its entry at .99.2.1. fooIndex is not-accessible, so only
// fooName (.99.2.1.2) and fooValue (.99.2.1.3) get walked. The scalar after shows that statements
// following the table still produce lines.
const std::string kTable =
    "fooTable OBJECT-TYPE\n SYNTAX SEQUENCE OF FooEntry\n MAX-ACCESS not-accessible\n STATUS current\n"
    " DESCRIPTION \"t\"\n ::= { test 2 }\n"
    "fooEntry OBJECT-TYPE\n SYNTAX FooEntry\n MAX-ACCESS not-accessible\n STATUS current\n DESCRIPTION "
    "\"e\"\n"
    " INDEX { fooIndex }\n ::= { fooTable 1 }\n"
    "FooEntry ::= SEQUENCE {\n fooIndex Integer32,\n fooName DisplayString\n}\n" +
    Scalar("fooIndex", "Integer32", "not-accessible", "fooEntry 1") +
    Scalar("fooName", "DisplayString", "read-only", "fooEntry 2", "name") +
    Scalar("fooValue", "Gauge32", "read-only", "fooEntry 3", "value") +
    Scalar("after", "Integer32", "read-only", "test 9");

TEST(MibCompiler, TableColumnsGiveOneLinePerRowTheDeviceReports) {
    FakeDevice device;
    device.rows = 2;
    const Output run = Compile(Module(kTable), false, &device);
    // One walk per accessible column, in definition order; each reported row becomes a line named
    // column.NN that carries the row's full OID and no .0.
    EXPECT_THAT(device.walked, ElementsAre(".1.3.6.1.4.1.99.2.1.2", ".1.3.6.1.4.1.99.2.1.3"));
    EXPECT_THAT(run.lines, ElementsAre("fooName.01,,.1.3.6.1.4.1.99.2.1.2.10,0,1,4,1,\"name\"",
                                       "fooName.02,,.1.3.6.1.4.1.99.2.1.2.20,0,1,4,1,\"name\"",
                                       "fooValue.01,,.1.3.6.1.4.1.99.2.1.3.10,0,1,10,1,\"value\"",
                                       "fooValue.02,,.1.3.6.1.4.1.99.2.1.3.20,0,1,10,1,\"value\"",
                                       "after,,.1.3.6.1.4.1.99.9.0,0,1,1,1,\"d\""));
}

TEST(MibCompiler, ColumnsGiveNoLinesWithoutADeviceOrAfterAFailedWalk) {
    // With no device nothing is walked and the columns give no lines at all.
    EXPECT_THAT(Compile(Module(kTable)).lines, ElementsAre("after,,.1.3.6.1.4.1.99.9.0,0,1,1,1,\"d\""));
    FakeDevice device;
    device.fail = true;
    const Output run = Compile(Module(kTable), false, &device);
    // After the first failed walk its message is reported once and the later column is never
    // asked, yet the scalar after is still written.
    EXPECT_EQ(device.walked.size(), 1u);  // no further queries after the first failure
    EXPECT_THAT(run.messages, ElementsAre("SNMPUtil Failed:  error code=-1"));
    EXPECT_THAT(run.lines, ElementsAre("after,,.1.3.6.1.4.1.99.9.0,0,1,1,1,\"d\""));
}

// Descriptions are compiled and then parsed back by the point-file reader. Doubled quotes in the
// MIB come back single, and text is cut to 255 characters. The fourth case is 256 characters (caf,
// é, 250 y, é, é), so the cut falls between the two final é and never inside one.
TEST(MibCompiler, DescriptionsReadBackThroughThePointFileReader) {
    const std::string long300(300, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        // (text in the MIB, text the reader must give back)
        {"commas, \"\"quoted\"\" words, and a trailing quote \"\"",
         "commas, \"quoted\" words, and a trailing quote \""},
        {"\"\"starts with a quote", "\"starts with a quote"},
        {long300, long300.substr(0, 255)},
        {"caf\xc3\xa9" + std::string(250, 'y') + "\xc3\xa9\xc3\xa9",
         "caf\xc3\xa9" + std::string(250, 'y') + "\xc3\xa9"},
        {"", ""},
    };
    for (const auto& [mib, expected] : cases) {
        const Output run = Compile(Module(Scalar("a", "Integer32", "read-only", "test 1", mib)));
        ASSERT_EQ(run.lines.size(), 1u) << mib;
        const auto row =
            pointfile::ParseRow(pointfile::PrepareLine(run.lines[0]), pointfile::Layout::Standard, 2);
        EXPECT_EQ(row.description, expected);
        EXPECT_EQ(row.name, "a");
        EXPECT_EQ(row.objectId, ".1.3.6.1.4.1.99.1.0");
        EXPECT_EQ(row.accessType, 1);
        EXPECT_EQ(row.pollRate, 1);
    }
    // A line break in a description from elsewhere would split the line: it becomes a blank.
    PointLine line;
    line.name = "n";
    line.description = "two\nlines\r\n";
    // Each line-break character becomes one blank, so "lines\r\n" ends in two spaces. Unset fields
    // give empty text, except access 0 and poll rate 1.
    EXPECT_EQ(FormatPointLine(line), "n,,,,0,,1,\"two lines  \"");
}

TEST(MibCompiler, CancelStopsBetweenStatements) {
    // The flag is already set before compiling starts.
    std::atomic<bool> cancel{true};
    TemplateLines out;
    CompileOptions options;
    options.cancel = &cancel;
    MibCompiler compiler(&out, options);
    ScanResult scan = ScanMibText(Module(Scalar("a", "Integer32", "read-only", "test 1")), "f");
    compiler.CompileModule(scan.modules.at(0));
    // Not even the ## header is written, so cancellation is checked before the module's first
    // output.
    EXPECT_TRUE(out.Lines().empty());
    EXPECT_TRUE(compiler.Cancelled());
}

}  // namespace
}  // namespace orvalis::mib
