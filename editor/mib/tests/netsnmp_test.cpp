// net-snmp's installed MIB files (real private MIBs) through the compiler, every object identifier
// checked against net-snmp's own parser and every scalar against a live snmpd on 127.0.30.1:161
// (held by this test alone).

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include "editor/mib/compiler.h"
#include "platform/testing/command_output.h"
#include "snmp/tests/snmpd_fixture.h"

namespace orvalis::mib {
namespace {

const std::filesystem::path kMibDir = "/usr/share/snmp/mibs";
constexpr const char* kAgent = "127.0.30.1";

// Debian ships no IETF base modules offline; net-snmp's parser needs the SMI's arcs to place the
// private MIBs, so the test gives it this much of SNMPv2-SMI (the arcs only).
constexpr const char* kSmiArcs = R"(SNMPv2-SMI DEFINITIONS ::= BEGIN
org OBJECT IDENTIFIER ::= { iso 3 }
dod OBJECT IDENTIFIER ::= { org 6 }
internet OBJECT IDENTIFIER ::= { dod 1 }
mgmt OBJECT IDENTIFIER ::= { internet 2 }
mib-2 OBJECT IDENTIFIER ::= { mgmt 1 }
experimental OBJECT IDENTIFIER ::= { internet 3 }
private OBJECT IDENTIFIER ::= { internet 4 }
enterprises OBJECT IDENTIFIER ::= { private 1 }
snmpV2 OBJECT IDENTIFIER ::= { internet 6 }
snmpModules OBJECT IDENTIFIER ::= { snmpV2 3 }
END
)";

class NetSnmpMibs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kMibDir / "UCD-SNMP-MIB.txt"))
            GTEST_SKIP() << "net-snmp's MIB files are not installed";
        std::string pattern = (std::filesystem::temp_directory_path() / "mib-netsnmp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "smi");
        std::ofstream(dir_ / "smi" / "SNMPv2-SMI.txt") << kSmiArcs;
        for (const auto& entry : std::filesystem::directory_iterator(kMibDir))
            files_.push_back(entry.path().string());
        std::sort(files_.begin(), files_.end());
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Runs a net-snmp tool away from the user's and the system's configuration; its standard output.
    std::string Run(const std::string& arguments) {
        const std::string command = "env -i HOME=" + dir_.string() + " SNMPCONFPATH=" + dir_.string() +
                                    " SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string() +
                                    " MIBS= MIBDIRS=" + dir_.string() + " PATH=/usr/bin:/bin " + arguments +
                                    " 2>/dev/null";
        return orvalis::testing::CommandOutput(command);
    }

    std::vector<std::string> Generate(DeviceQueries* device = nullptr, std::vector<std::string> files = {}) {
        TemplateLines out;
        CompileOptions options;
        options.quiet = true;
        options.device = device;
        GeneratePrivateMibs(files.empty() ? files_ : files, &out, options);
        return out.Lines();
    }

    std::filesystem::path dir_;
    std::vector<std::string> files_;
};

struct Line {
    std::string name, parent, oid, type;
};

std::vector<Line> PointLines(const std::vector<std::string>& lines) {
    std::vector<Line> result;
    for (const auto& l : lines) {
        if (l.starts_with("##"))
            continue;
        std::vector<std::string> f;
        std::stringstream in(l);
        std::string field;
        while (f.size() < 7 && std::getline(in, field, ','))
            f.push_back(field);
        result.push_back({f.at(0), f.at(1), f.at(2), f.at(5)});
    }
    return result;
}

TEST_F(NetSnmpMibs, EveryObjectIdentifierMatchesNetSnmpsParser) {
    // name -> OID as net-snmp's parser places them.
    std::map<std::string, std::string> parser;
    std::stringstream tz(
        Run("snmptranslate -M " + kMibDir.string() + ":" + (dir_ / "smi").string() + " -m ALL -Tz"));
    std::string name, oid;
    while (tz >> std::quoted(name) >> std::quoted(oid))
        parser[name] = "." + oid;
    ASSERT_GT(parser.size(), 300u);

    std::size_t scalars = 0, notifications = 0;
    for (const Line& line : PointLines(Generate())) {
        if (!line.parent.empty())
            continue;  // a trap variable: its own line was checked
        ASSERT_TRUE(parser.count(line.name)) << line.name;
        if (line.type == "13") {
            EXPECT_EQ(line.oid, parser[line.name]) << line.name;
            ++notifications;
        } else {
            EXPECT_EQ(line.oid, parser[line.name] + ".0") << line.name;
            ++scalars;
        }
    }
    EXPECT_GT(scalars, 90u);
    EXPECT_GT(notifications, 5u);
}

TEST_F(NetSnmpMibs, EveryScalarTheAgentServesHasItsLineWithTheSameIdentifier) {
    snmp::test::SnmpdAgent agent(kAgent, "rocommunity public 127.0.0.0/8\n", 1);
    std::set<std::string> ours;
    std::map<std::string, std::string> nameOf;
    for (const Line& line : PointLines(Generate()))
        if (line.parent.empty() && line.type != "13") {
            ours.insert(line.oid);
            nameOf[line.oid] = line.name;
        }
    std::set<std::string> parserObjects;  // objects (not instances) net-snmp's parser knows
    {
        std::stringstream tz(
            Run("snmptranslate -M " + kMibDir.string() + ":" + (dir_ / "smi").string() + " -m ALL -Tz"));
        std::string name, oid;
        while (tz >> std::quoted(name) >> std::quoted(oid))
            parserObjects.insert("." + oid);
    }
    // Every instance ".0" of a named object that the agent serves: a scalar we must have.
    std::size_t served = 0;
    for (const char* tree : {".1.3.6.1.4.1.2021", ".1.3.6.1.4.1.8072"}) {
        std::stringstream walk(Run(std::string("snmpwalk -v2c -c public -On -Oq ") + kAgent + " " + tree));
        std::string line;
        while (std::getline(walk, line)) {
            const std::string oid = line.substr(0, line.find(' '));
            if (!oid.ends_with(".0") || !parserObjects.count(oid.substr(0, oid.size() - 2)))
                continue;
            ++served;
            EXPECT_TRUE(ours.count(oid)) << "the agent serves " << oid << ", the template lacks it";
        }
    }
    EXPECT_GT(served, 50u);
    // And each of our scalars in those trees, asked for by its identifier, is answered under the
    // same identifier or not at all (an object this agent does not implement).
    std::string arguments;
    std::size_t asked = 0;
    for (const auto& oid : ours)
        if (oid.starts_with(".1.3.6.1.4.1.2021.4.") || oid.starts_with(".1.3.6.1.4.1.2021.100.")) {
            arguments += " " + oid;
            ++asked;
        }
    std::stringstream got(Run(std::string("snmpget -v2c -c public -On -Oq ") + kAgent + arguments));
    std::string line;
    std::size_t answered = 0;
    while (std::getline(got, line)) {
        const std::string oid = line.substr(0, line.find(' '));
        EXPECT_TRUE(ours.count(oid)) << line;
        if (line.find("No Such") == std::string::npos)
            ++answered;
    }
    EXPECT_GT(asked, 20u);
    EXPECT_GT(answered, 20u);
}

// A column walk through net-snmp's own snmpwalk, for the rows of the load-average table.
class SnmpwalkDevice : public DeviceQueries {
  public:
    explicit SnmpwalkDevice(std::function<std::string(const std::string&)> run) : run_(std::move(run)) {}
    ColumnWalk WalkColumn(const std::string& oid) override {
        ColumnWalk walk;
        std::stringstream out(run_(std::string("snmpwalk -v2c -c public -On -Oq ") + kAgent + " " + oid));
        std::string line;
        while (std::getline(out, line)) {
            const std::string row = line.substr(0, line.find(' '));
            if (row.starts_with(oid + "."))
                walk.rows.push_back(row);
        }
        return walk;
    }

  private:
    std::function<std::string(const std::string&)> run_;
};

TEST_F(NetSnmpMibs, TableColumnsGetOneLinePerRowTheAgentReports) {
    snmp::test::SnmpdAgent agent(kAgent, "rocommunity public 127.0.0.0/8\n", 1);
    SnmpwalkDevice device([this](const std::string& a) { return Run(a); });
    std::map<std::string, std::string> lines;
    const std::vector<std::string> ucd = {(kMibDir / "NET-SNMP-MIB.txt").string(),
                                          (kMibDir / "UCD-SNMP-MIB.txt").string()};
    for (const Line& line : PointLines(Generate(&device, ucd)))
        if (line.parent.empty())
            lines[line.name] = line.oid;
    EXPECT_EQ(lines["laLoad.01"], ".1.3.6.1.4.1.2021.10.1.3.1");
    EXPECT_EQ(lines["laLoad.02"], ".1.3.6.1.4.1.2021.10.1.3.2");
    EXPECT_EQ(lines["laLoad.03"], ".1.3.6.1.4.1.2021.10.1.3.3");
    EXPECT_FALSE(lines.count("laLoad.04"));
    EXPECT_EQ(lines["laNames.01"], ".1.3.6.1.4.1.2021.10.1.2.1");
    EXPECT_EQ(lines["memTotalReal"], ".1.3.6.1.4.1.2021.4.5.0");
}

}  // namespace
}  // namespace orvalis::mib
