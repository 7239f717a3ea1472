// The orvalis-mib command line: what it prints, writes and exits with.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/mib/tool/mib_tool.h"

namespace orvalis::mib {
namespace {

// Each test gets its own temporary directory, which also serves as both registry hives, so no real
// settings are read.
class MibTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mib-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Overwrite flag 1 replaces values that may be left from another test or from the
        // environment.
        dir_ = pattern;
        // The point files' code page comes from the registry: a hive of the test's own.
        ::setenv("ORVALIS_MACHINE_HIVE", dir_.c_str(), 1);
        ::setenv("ORVALIS_USER_HIVE", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    // Reads the whole file in binary mode, so comparisons see the bytes exactly as written.
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Clearing both streams first means each check sees only this call's output. The default
    // opener is empty, so --address fails with the no-device-access message.
    int Run(std::vector<std::string> args, const DeviceOpener& opener = {}) {
        out_.str("");
        err_.str("");
        return RunMibTool(args, out_, err_, opener);
    }
    std::filesystem::path dir_;
    std::ostringstream out_, err_;
};

// Defines only an OBJECT IDENTIFIER, so its generated section has a header but no point line.
const char* const kTc =
    "MY-TC DEFINITIONS ::= BEGIN\nIMPORTS enterprises FROM SNMPv2-SMI;\n"
    "my OBJECT IDENTIFIER ::= { enterprises 5 }\nEND\n";
// hits sits under my (enterprises 5), giving .1.3.6.1.4.1.5.1.0. Counter32's type code, 9, appears
// in the point line.
const char* const kMib =
    "MY-MIB DEFINITIONS ::= BEGIN\nIMPORTS my FROM MY-TC\n Counter32 FROM SNMPv2-SMI;\n"
    "hits OBJECT-TYPE\n SYNTAX Counter32\n MAX-ACCESS read-only\n STATUS current\n"
    " DESCRIPTION \"Hits, so far.\"\n ::= { my 1 }\nEND\n";

TEST_F(MibTool, ScanPrintsModulesAndImports) {
    const std::string tc = Write("tc.mib", kTc);
    const std::string mib = Write("my.mib", kMib);
    EXPECT_EQ(Run({"scan", mib, tc}), 0);
    // Files are printed in argument order, not in dependency order.
    EXPECT_EQ(out_.str(),
              mib + "\n  MY-MIB imports MY-TC SNMPv2-SMI\n" + tc + "\n  MY-TC imports SNMPv2-SMI\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(MibTool, ScanFailsOnFilesItCannotReadOrScan) {
    const std::string bad = Write("bad.mib", "X-MIB DEFINITIONS ::= BEGIN\n");
    const std::string missing = (dir_ / "none.mib").string();
    // Exit status 1, with both files reported. Each message ends in one newline, added by Say.
    EXPECT_EQ(Run({"scan", bad, missing}), 1);
    EXPECT_EQ(err_.str(), "Failed to process MIB file: " + bad + "\nmodule X-MIB has no END\n" +
                              "Failed to process MIB file: " + missing + "\n" + missing +
                              ": No such file or directory\n");
}

TEST_F(MibTool, GenerateWritesModuleSectionsInDependencyOrder) {
    const std::string tc = Write("tc.mib", kTc);
    const std::string mib = Write("my.mib", kMib);
    EXPECT_EQ(Run({"generate", "-o", (dir_ / "out.csv").string(), mib, tc}), 0) << err_.str();
    // Each module has a four-line "##" header section. MY-TC comes first although it was given
    // second, and only MY-MIB contributes a point line.
    EXPECT_EQ(Read("out.csv"), "##\n## Module MY-TC\n## Private MIB File " + tc +
                                   "\n##\n##\n## Module MY-MIB\n" + "## Private MIB File " + mib + "\n##\n" +
                                   "hits,,.1.3.6.1.4.1.5.1.0,0,1,9,1,\"Hits, so far.\"\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(MibTool, GenerateLeavesAnExistingOutputAloneWhenAFileFails) {
    const std::string bad =
        Write("bad.mib", "X-MIB DEFINITIONS ::= BEGIN\n a OBJECT-TYPE DESCRIPTION \"open\nEND\n");
    Write("out.csv", "## Kiteform V2.10\nkeep,,.1.3,0,1,1,1,\"me\"\n");
    EXPECT_EQ(Run({"generate", "-o", (dir_ / "out.csv").string(), bad}), 1);
    EXPECT_EQ(err_.str(), "Failed to process MIB file: " + bad +
                              "\nmodule X-MIB ends inside an unterminated quoted string\n");
    EXPECT_EQ(Read("out.csv"), "## Kiteform V2.10\nkeep,,.1.3,0,1,1,1,\"me\"\n");
    // Only bad.mib and out.csv remain in the directory, so the failed run left no other file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // no temporary left
}

TEST_F(MibTool, GenerateReportsUnsatisfiedDependenciesAndStillWritesWhatItCould) {
    const std::string mib = Write("my.mib", kMib);
    // --quiet keeps only the dependency report on err, and the output still gets MY-MIB's header,
    // without the hits line.
    EXPECT_EQ(Run({"generate", "--quiet", "-o", (dir_ / "out.csv").string(), mib}), 1);
    EXPECT_EQ(err_.str(),
              "The following MIBs have unsatisfied dependencies:\n"
              "Module MY-MIB in MIB file " +
                  mib + " needs these modules: MY-TC\n");
    EXPECT_EQ(Read("out.csv"), "##\n## Module MY-MIB\n## Private MIB File " + mib + "\n##\n");
    // Without --quiet the unknown parent is told too.
    EXPECT_EQ(Run({"generate", "-o", (dir_ / "out.csv").string(), mib}), 1);
    // The second run writes out.csv again and this time also reports that hits has no parent.
    EXPECT_NE(
        err_.str().find("MIB Generator Error in module MY-MIB: Parent my not found for identifier hits\n"),
        std::string::npos);
}

TEST_F(MibTool, GenerateReportsAnOutputItCannotWrite) {
    const std::string tc = Write("tc.mib", kTc);
    const std::string target = (dir_ / "no-such-dir" / "out.csv").string();
    EXPECT_EQ(Run({"generate", "-o", target, tc}), 1);
    // Writing into a missing directory gives exit 1 and the system's error text on the next line.
    EXPECT_EQ(err_.str(), "Couldn't open output file " + target + "\nNo such file or directory\n");
}

// These cover no arguments, an unknown command, scan with no files, generate without -o, a
// valueless -o, a bad version and an unknown option. Each must give status 2 and something on err.
TEST_F(MibTool, UsageErrors) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"scan"},
                                               {"generate", "x.mib"},
                                               {"generate", "-o"},
                                               {"generate", "--version", "3", "-o", "o.csv", "x.mib"},
                                               {"generate", "--bogus", "-o", "o.csv", "x"}}) {
        EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(err_.str(), "");
    }
    // --help is not an error: it gives status 0 and prints the usage to out.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("usage: orvalis-mib"), std::string::npos);
}

TEST_F(MibTool, AddressUsesTheDeviceOpener) {
    const std::string tc = Write("tc.mib", kTc);
    DeviceTarget seen;
    // Records the target it was asked for and then fails, as an unreachable agent would.
    auto opener = [&](const DeviceTarget& t, std::string* error) -> std::unique_ptr<DeviceQueries> {
        seen = t;
        *error = "Failed to communicate to the SNMP Agent at " + t.address + ".";
        return nullptr;
    };
    EXPECT_EQ(Run({"generate", "--address", "127.0.0.9", "--community", "secret", "--version", "1", "-o",
                   (dir_ / "o.csv").string(), tc},
                  opener),
              1);
    EXPECT_EQ(seen.address, "127.0.0.9");
    EXPECT_EQ(seen.community, "secret");
    EXPECT_EQ(seen.version, 1);
    EXPECT_EQ(err_.str(), "Failed to communicate to the SNMP Agent at 127.0.0.9.\n");
    // A failed device open stops the run before any output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "o.csv"));
}

}  // namespace
}  // namespace orvalis::mib
