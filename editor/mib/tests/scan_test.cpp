// Scan mode, the module index, ordering, and files the compiler cannot use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "editor/mib/compiler.h"
#include "editor/mib/scan.h"

namespace orvalis::mib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The leading "--" line stays out of module text, and an END inside a quoted DESCRIPTION does not
// close A-MIB. B-MIB, imported twice, appears once in the import list, in first-seen order. The
// CRLF line endings of B-MIB come back as plain "\n".
TEST(MibScan, ListsModulesAndTheirImports) {
    const ScanResult r = ScanMibText(
        "-- a file with two modules\n"
        "A-MIB DEFINITIONS ::= BEGIN\nIMPORTS x, y FROM SNMPv2-SMI\n  z FROM B-MIB\n  w FROM B-MIB;\n"
        "a OBJECT IDENTIFIER ::= { enterprises 1 }\n"
        "t OBJECT-TYPE DESCRIPTION \"a line\nEND\nof text\" ::= { a 1 }\nEND\n"
        "B-MIB DEFINITIONS ::= BEGIN\r\nIMPORTS q FROM SNMPv2-TC;\r\nEND\r\n",
        "two.mib");
    // The scan error is streamed into the failure message, so a failing run shows why.
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.modules.size(), 2u);
    EXPECT_EQ(r.modules[0].name, "A-MIB");
    EXPECT_EQ(r.modules[0].file, "two.mib");
    EXPECT_THAT(r.modules[0].imports, ElementsAre("SNMPv2-SMI", "B-MIB"));
    EXPECT_THAT(r.modules[0].text, HasSubstr("END\nof text\" ::= { a 1 }\nEND\n"));
    EXPECT_TRUE(r.modules[0].text.starts_with("A-MIB DEFINITIONS"));
    EXPECT_EQ(r.modules[1].text, "B-MIB DEFINITIONS ::= BEGIN\nIMPORTS q FROM SNMPv2-TC;\nEND\n");
}

// Each case needs the exact error text and no modules at all. A failed scan yields nothing even
// for text before the problem, and bytes that are not text are reported as finding no module.
TEST(MibScan, RefusesTextItCannotUse) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"no module", "just some words\n", "no module definition (\"DEFINITIONS ::= BEGIN\") found"},
        {"binary bytes", std::string("\x00\x01\xff\xfe{\"\x7f", 8),
         "no module definition (\"DEFINITIONS ::= BEGIN\") found"},
        {"no END", "X-MIB DEFINITIONS ::= BEGIN\na OBJECT IDENTIFIER ::= { b 1 }\n",
         "module X-MIB has no END"},
        {"unterminated quote", "X-MIB DEFINITIONS ::= BEGIN\na OBJECT-TYPE DESCRIPTION \"open\nEND\n",
         "module X-MIB ends inside an unterminated quoted string"},
        {"unterminated brace", "X-MIB DEFINITIONS ::= BEGIN\na OBJECT IDENTIFIER ::= { b 1\nEND\n",
         "module X-MIB ends inside an unterminated braced value"},
        {"second module before END", "X-MIB DEFINITIONS ::= BEGIN\nY-MIB DEFINITIONS ::= BEGIN\nEND\n",
         "module X-MIB has no END"},
    };
    for (const auto& c : cases) {
        // The file name passed here does not appear in any of these errors.
        const ScanResult r = ScanMibText(c.text, "f");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_TRUE(r.modules.empty()) << c.what;
    }
}

// The BEGIN/END of a MACRO definition must not close the module, or the line after the macro's END
// would fall outside SMI's text.
TEST(MibScan, MacroDefinitionsDoNotEndTheModule) {
    const ScanResult r = ScanMibText(
        "SMI DEFINITIONS ::= BEGIN\nOBJECT-TYPE MACRO ::=\nBEGIN\n TYPE NOTATION ::= \"SYNTAX\" type\nEND\n"
        "x OBJECT IDENTIFIER ::= { iso 3 }\nEND\n",
        "smi");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_THAT(r.modules[0].text, HasSubstr("x OBJECT IDENTIFIER"));
}

// Builds an ordering input with only a name, imports and file; the text is left empty, which these
// ordering tests do not read.
ModuleRecord Record(std::string name, std::vector<std::string> imports, std::string file = "f.mib") {
    ModuleRecord m;
    m.name = std::move(name);
    m.imports = std::move(imports);
    m.file = std::move(file);
    return m;
}

// Turns the ordered pointers into names, so that ElementsAre can compare them with string
// literals.
std::vector<std::string> Names(const std::vector<const ModuleRecord*>& list) {
    std::vector<std::string> names;
    for (const auto* m : list)
        names.push_back(m->name);
    return names;
}

// SNMPv2-SMI (even in lower case), RFC1155-SMI, SNMPv2-TC and IF-MIB are not among the records,
// yet nothing is reported unsatisfied. A-MIB and D-MIB then come first in input order, followed by
// B-MIB and then C-MIB.
TEST(MibOrder, PlacesEveryModuleAfterItsImportsIgnoringPublicOnes) {
    const std::vector<ModuleRecord> modules = {Record("C-MIB", {"B-MIB", "snmpv2-smi", "IF-MIB"}),
                                               Record("B-MIB", {"A-MIB", "RFC1155-SMI"}),
                                               Record("A-MIB", {"SNMPv2-TC"}), Record("D-MIB", {})};
    const ModuleOrder order = OrderModules(modules);
    EXPECT_THAT(Names(order.order), ElementsAre("A-MIB", "D-MIB", "B-MIB", "C-MIB"));
    EXPECT_TRUE(order.unsatisfied.empty());
    EXPECT_EQ(order.message, "");
}

TEST(MibOrder, ReportsModulesThatCannotBePlaced) {
    const std::vector<ModuleRecord> modules = {
        Record("A-MIB", {"B-MIB"}, "a.mib"), Record("B-MIB", {"A-MIB", "SNMPv2-SMI"}, "b.mib"),
        Record("C-MIB", {"MISSING-TC"}, "c.mib"), Record("D-MIB", {"C-MIB"}, "d.mib"),
        Record("E-MIB", {}, "e.mib")};
    // A and B import each other, C needs a module that is absent, and D needs C, so only E-MIB can
    // be placed.
    const ModuleOrder order = OrderModules(modules);
    EXPECT_THAT(Names(order.order), ElementsAre("E-MIB"));
    // C before D: the modules still get the best order there is; the cycle follows as given.
    EXPECT_THAT(Names(order.unsatisfied), ElementsAre("C-MIB", "D-MIB", "A-MIB", "B-MIB"));
    // The message lists modules alphabetically, unlike the unsatisfied list. B-MIB's SNMPv2-SMI
    // import is not named as needed.
    EXPECT_EQ(order.message,
              "The following MIBs have unsatisfied dependencies:\n"
              "Module A-MIB in MIB file a.mib needs these modules: B-MIB\n"
              "Module B-MIB in MIB file b.mib needs these modules: A-MIB\n"
              "Module C-MIB in MIB file c.mib needs these modules: MISSING-TC\n"
              "Module D-MIB in MIB file d.mib needs these modules: C-MIB\n");
}

// A folder of files for the whole-run tests, removed afterwards.
class MibFiles : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX of the writable buffer, so the pattern afterwards holds the
    // created directory's name. The ASSERT ends the test if creation fails.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mib-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The temporary ofstream is destroyed at the end of the statement, so the file is flushed and
    // closed before its path is returned. Binary mode keeps the "\n" bytes as written.
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(MibFiles, GenerationInDependencyOrderAcrossFiles) {
    const std::string tc =
        Write("tc.mib",
              "MY-TC DEFINITIONS ::= BEGIN\nmy OBJECT IDENTIFIER ::= { enterprises 5 }\n"
              "Temp ::= TEXTUAL-CONVENTION\n STATUS current\n DESCRIPTION \"t\"\n SYNTAX Gauge32\nEND\n");
    const std::string mib = Write("dev.mib",
                                  "MY-MIB DEFINITIONS ::= BEGIN\nIMPORTS my, Temp FROM MY-TC;\n"
                                  "t OBJECT-TYPE\n SYNTAX Temp\n MAX-ACCESS read-only\n STATUS current\n"
                                  " DESCRIPTION \"x\"\n ::= { my 1 }\nEND\n");
    TemplateLines out;
    std::vector<std::string> progress;
    CompileOptions options;
    options.progress = [&](const std::string& p) { progress.push_back(p); };
    // The files are passed dependent-first, yet the progress shows MY-TC handled before MY-MIB.
    const PrivateResult r = GeneratePrivateMibs({mib, tc}, &out, options);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.modules, 2u);
    EXPECT_THAT(progress, ElementsAre("Processing MY-TC", "Reading Module = MY-TC", "Processing MY-MIB",
                                      "Reading Module = MY-MIB"));
    // t's OID is enterprises 5, then 1, then .0. Its field 10 matches the type table's code for
    // Gauge32, the SYNTAX of Temp.
    EXPECT_EQ(out.Lines().back(), "t,,.1.3.6.1.4.1.5.1.0,0,1,10,1,\"x\"");
}

TEST_F(MibFiles, AFileThatCannotBeScannedStopsEveryModule) {
    const std::string good = Write("good.mib", "G-MIB DEFINITIONS ::= BEGIN\nEND\n");
    const std::string bad = Write("bad.mib", "B-MIB DEFINITIONS ::= BEGIN\n");
    const std::string missing = (dir_ / "missing.mib").string();
    TemplateLines out;
    std::vector<std::string> messages;
    CompileOptions options;
    options.message = [&](const std::string& m) { messages.push_back(m); };
    // good.mib scans but is not compiled, because another file failed, so no lines are written and
    // the module count is 0.
    const PrivateResult r = GeneratePrivateMibs({good, bad, missing}, &out, options);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.modules, 0u);
    EXPECT_TRUE(out.Lines().empty());
    // There is one message per failing file, in argument order; the good file produces none.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Failed to process MIB file: " + bad + "\nmodule B-MIB has no END");
    EXPECT_EQ(messages[1],
              "Failed to process MIB file: " + missing + "\n" + missing + ": No such file or directory");
}

// The byte 0xB0 is closed off as its own literal, because a following "C" would otherwise be read
// as a further hex digit of the escape.
TEST_F(MibFiles, Windows1252TextIsReadAsSuch) {
    const std::string mib =
        Write("w.mib",
              "W-MIB DEFINITIONS ::= BEGIN\nw OBJECT-TYPE\n SYNTAX Integer32\n MAX-ACCESS read-only\n"
              " DESCRIPTION \"temp in \xb0"
              "C\"\n ::= { enterprises 7 }\nEND\n");
    TemplateLines out;
    GeneratePrivateMibs({mib}, &out, {});
    // The single input byte comes out as the two UTF-8 bytes C2 B0.
    EXPECT_EQ(out.Lines().back(),
              "w,,.1.3.6.1.4.1.7.0,0,1,1,1,\"temp in \xc2\xb0"
              "C\"");
}

}  // namespace
}  // namespace orvalis::mib
