// The server program's plain parts: the log (list, pending messages, file and roll-over), the
// report and its pages, the command line, the settings, registration and the systemd unit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "server/log_file.h"
#include "server/log_report.h"
#include "server/registration.h"
#include "server/server_classes.h"
#include "server/server_log.h"
#include "server/server_settings.h"
#include "server/service_unit.h"

namespace orvalis::server::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, because nothing can be read from the
// unopened buffer.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// dir is declared after hives, so it is set from the hives' folder once hives exists. Each test
// gets a fresh folder.
class ProgramTest : public ::testing::Test {
  protected:
    orvalis::testing::TempHives hives{"orvalis-server-program"};
    fs::path dir = hives.Dir();
};

TEST_F(ProgramTest, LogFileStartsContinuesAndRollsOver) {
    const fs::path path = dir / "logs" / "deep" / "server.log";
    {
        CLogFile log;
        ASSERT_TRUE(log.Open(path.string()));  // folders made on the way
        EXPECT_TRUE(log.WriteLine("first"));
    }
    std::string text = ReadFile(path);
    // rfind(prefix, 0) == 0 is the "starts with" check used throughout this file.
    EXPECT_EQ(text.rfind("Kestrel OPC Server - Version 4.0 Build 17\nServer Started\nStart Time: ", 0), 0u);
    EXPECT_NE(text.find("\n\nfirst\n"), std::string::npos);

    CLogFile log;
    ASSERT_TRUE(log.Open(path.string()));
    text = ReadFile(path);
    // The earlier text stays ahead of the new start header, separated by blank lines.
    EXPECT_NE(text.find("first\n\n\n\nKestrel OPC Server"), std::string::npos);  // continued, not replaced

    // Past the limit the file moves to ".prev" (replacing an older one) and a new one starts.
    std::ofstream(path.string() + ".prev") << "old";
    // 250 bytes is less than a start header plus a few lines, so 20 writes force at least one
    // roll-over.
    log.SetRollOverBytes(250);
    for (int i = 0; i < 20; ++i) {
        log.WriteLine("line " + std::to_string(i));
        log.RollOverIfNeeded();
    }
    // The old ".prev" content is gone, so the rolled-over file replaced it.
    EXPECT_EQ(ReadFile(path.string() + ".prev").find("old"), std::string::npos);
    EXPECT_EQ(ReadFile(path).rfind(
                  "Kestrel OPC Server - Version 4.0 Build 17\nLogfile Rolled Over\nRoll Over Time: ", 0),
              0u);
    EXPECT_NE((ReadFile(path.string() + ".prev") + ReadFile(path)).find("line 19\n"), std::string::npos);
}

TEST_F(ProgramTest, LogFileFailuresLeaveLoggingOn) {
    // A ".prev" that cannot be removed: the lines stay in the old file.
    const fs::path path = dir / "server.log";
    // A non-empty folder at the ".prev" path cannot be replaced by the log file, so the roll-over
    // cannot take place.
    fs::create_directories(path.string() + ".prev/blocker");
    CLogFile log;
    ASSERT_TRUE(log.Open(path.string()));
    // The start header alone is longer than 10 bytes, so the roll-over is attempted on the first
    // check.
    log.SetRollOverBytes(10);
    log.WriteLine("before");
    log.RollOverIfNeeded();
    EXPECT_TRUE(log.IsOpen());
    log.WriteLine("after");
    // "after" directly follows "before", so the failed roll-over left the same file open and wrote
    // nothing between them.
    EXPECT_NE(ReadFile(path).find("before\nafter\n"), std::string::npos);

    // A folder that cannot be made (a file stands in its place): no file, no crash.
    std::ofstream(dir / "plain") << "x";
    CLogFile nowhere;
    EXPECT_FALSE(nowhere.Open((dir / "plain" / "server.log").string()));
    EXPECT_FALSE(nowhere.WriteLine("lost"));

    // A full disk: the write reports failure, nothing crashes, the next write is tried again.
    CLogFile full;
    // The block runs only where /dev/full can be opened. On Linux, every write to it fails with
    // "no space left".
    if (full.Open("/dev/full")) {
        EXPECT_FALSE(full.WriteLine(std::string(100000, 'x')));
        EXPECT_FALSE(full.WriteLine("again"));
    }
}

TEST_F(ProgramTest, LogWaitsForTheWindowAndKeepsItsLimit) {
    // The log is a process-wide singleton, so the test turns off echo to stderr, clears earlier
    // lines and puts echo back at the end.
    CServerLog& log = CServerLog::Instance();
    log.SetEcho(nullptr);
    log.Clear();
    // Line numbers keep counting across Clear, so `seen` marks where this test's lines begin.
    const std::uint64_t seen = log.Since(0).total;
    log.ExpectWindow();
    log.Log("early");
    EXPECT_EQ(log.Since(seen).added.size(), 0u);  // not shown before the window
    log.WindowCreated();
    auto changes = log.Since(seen);
    ASSERT_EQ(changes.added.size(), 1u);
    // The timestamp is 18 characters: "mm/dd/yy" (8), a space, "HH:MM:SS" (8) and a space.
    EXPECT_EQ(changes.added[0].substr(18), "early");
    EXPECT_EQ(changes.added[0][2], '/');  // "%m/%d/%y %H:%M:%S "

    // Five more lines than the cap push out "early" and the oldest x lines.
    for (std::size_t i = 0; i < CServerLog::kMaxListLines + 5; ++i)
        log.Log("x");
    EXPECT_EQ(log.LineCount(), CServerLog::kMaxListLines);
    changes = log.Since(changes.total);
    // The requested start is older than the oldest kept line, so `first` is raised to it. That
    // leaves exactly kMaxListLines between first and total.
    EXPECT_EQ(changes.total - changes.first, CServerLog::kMaxListLines);
    log.Clear();
    EXPECT_EQ(log.LineCount(), 0u);
    // After Clear, first equals total: the list is empty, but the counter is not reset to zero.
    EXPECT_EQ(log.Since(0).first, log.Since(0).total);
    log.SetEcho(stderr);
}

TEST_F(ProgramTest, ReportTextAndPages) {
    // The four header lines (version, title, report time, blank) come before the log lines, and
    // every line ends with a newline.
    EXPECT_EQ(LogReportText({"a", "b"}, "12/13/26 10:00:00"),
              "Kestrel OPC Server - Version 4.0 Build 17\nOPC Error Report \nReport Time: 12/13/26 "
              "10:00:00\n\na\nb\n");

    // Character height 8: lines 10 apart from y 40; on a 200-high page the line at 120 is the
    // first with less than 9 lines' room below it, so it ends the page.
    std::vector<std::string> lines(20, "line");
    PrintLayout layout = LayOutReport(lines, "t", 8, 500, 200);
    // 4 header lines plus 20 log lines make 24. Nine fit on each page (y 40 to 120), giving 9 + 9
    // + 6 over 3 pages.
    ASSERT_EQ(layout.lines.size(), 24u);  // four header lines, then the log
    EXPECT_EQ(layout.lines[0].text, "Kestrel OPC Server - Version 4.0 Build 17");
    EXPECT_EQ(layout.lines[0].y, 40);
    EXPECT_EQ(layout.lines[8].page, 1);
    EXPECT_EQ(layout.lines[8].y, 120);
    EXPECT_EQ(layout.lines[9].page, 2);
    EXPECT_EQ(layout.lines[9].y, 40);
    EXPECT_EQ(layout.pages, 3);
    ASSERT_EQ(layout.footers.size(), 3u);
    EXPECT_EQ(layout.footers[0].text, "Page:  1");
    // Footers sit 90 from the right edge and 60 above the bottom: x 410, y 140 on this page.
    EXPECT_EQ(layout.footers[0].x, 500 - 90);
    EXPECT_EQ(layout.footers[0].y, 200 - 60);
    EXPECT_EQ(layout.footers[2].page, 3);
    // Exactly a page full starts no empty page.
    EXPECT_EQ(LayOutReport(std::vector<std::string>(5, "x"), "t", 8, 500, 200).pages, 1);
    EXPECT_EQ(LayOutReport(std::vector<std::string>(6, "x"), "t", 8, 500, 200).pages, 2);
}

TEST_F(ProgramTest, CommandLine) {
    using A = CommandLine::Action;
    struct Row {
        std::vector<std::string> args;
        A action;
        bool service;
    };
    // Switches are accepted with '/', '-' or "--" and in any letter case. A word with extra
    // letters is not taken as a switch.
    const Row rows[] = {
        {{}, A::Run, false},
        {{"/RegServer"}, A::RegServer, false},
        {{"-unregserver"}, A::UnregServer, false},
        {{"/Service"}, A::Run, true},
        {{"--service"}, A::Run, true},
        {{"x /regserver -UnregServer"}, A::RegServer, false},  // the first one counts
        {{"RegServerX"}, A::Run, false},
    };
    for (const Row& row : rows) {
        const CommandLine c = ParseCommandLine(row.args);
        // The first argument is printed with a failure so it shows which row failed.
        EXPECT_EQ(c.action, row.action) << (row.args.empty() ? "" : row.args[0]);
        EXPECT_EQ(c.service, row.service) << (row.args.empty() ? "" : row.args[0]);
    }
    EXPECT_TRUE(ParseCommandLine({"--show"}).show);
    EXPECT_TRUE(ParseCommandLine({"/SHOW"}).show);
    // Service mode does not turn on show.
    EXPECT_FALSE(ParseCommandLine({"--service"}).show);
}

TEST_F(ProgramTest, SettingsFromTheRegistry) {
    // With no value in the fresh hives, the port defaults to 4840.
    EXPECT_EQ(ReadServerSettings().opcUaPort, 4840);
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1");
    ASSERT_TRUE(key);
    key->SetString("SnmpTraceFilePath", "/var/log/orvalis/server.log");
    key->SetString("TraceLevel", "2");
    key->SetString("TraceComCalls", "true");
    key->SetString("OpcUaPort", "4850");
    key->SetString("OpcUaAddress", "127.0.0.1");
    ServerSettings s = ReadServerSettings();
    EXPECT_EQ(s.snmpTraceFilePath, "/var/log/orvalis/server.log");
    EXPECT_EQ(s.traceLevel, 2u);
    EXPECT_TRUE(s.traceComCalls);
    EXPECT_EQ(s.opcUaPort, 4850);
    EXPECT_EQ(s.opcUaAddress, "127.0.0.1");
    key->SetString("TraceLevel", "lots");
    key->SetString("OpcUaPort", "99999");
    key->SetString("SnmpTraceFilePath", std::string(400, 'p'));
    s = ReadServerSettings();
    // A trace level that is not a number reads as 0. A port above 65535 falls back to the default,
    // and the path is cut to 255 characters.
    EXPECT_EQ(s.traceLevel, 0u);
    EXPECT_EQ(s.opcUaPort, 4840);
    EXPECT_EQ(s.snmpTraceFilePath.size(), 255u);
}

TEST_F(ProgramTest, RegistrationWritesAndRemovesTheClasses) {
    ASSERT_EQ(RegisterServerClasses("/usr/bin/lumabridge"), S_OK);
    CLSID clsid{};
    // Each of the two ProgIDs must resolve to its own CLSID.
    ASSERT_EQ(CLSIDFromProgID("Brindle SNMP/OPC Server", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KestrelServerInterface);
    ASSERT_EQ(CLSIDFromProgID("Brindle.SNMPOPCServer", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SNMPOPCServer);
    auto local = orvalis::registry::Key::Open(
        HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_KestrelServerInterface) + "\\LocalServer32");
    ASSERT_TRUE(local);
    // GetString("") reads the key's default value, which holds the program path given at
    // registration.
    EXPECT_EQ(local->GetString(""), "/usr/bin/lumabridge");
    auto vendor = orvalis::registry::Key::Open(HKEY_CLASSES_ROOT, "Brindle.SNMPOPCServer\\OPC");
    ASSERT_TRUE(vendor);
    EXPECT_TRUE(vendor->GetString("Vendor").has_value());

    ASSERT_EQ(UnregisterServerClasses(), S_OK);
    // After unregistering, both the ProgID lookup and the CLSID key are gone.
    EXPECT_NE(CLSIDFromProgID("Brindle SNMP/OPC Server", &clsid), S_OK);
    EXPECT_FALSE(
        orvalis::registry::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_SNMPOPCServer)));
}

TEST_F(ProgramTest, ServiceUnitIsWrittenEnabledAndRemoved) {
    const fs::path units = dir / "units";
    fs::create_directories(units);
    const fs::path calls = dir / "systemctl.calls";
    const fs::path systemctl = dir / "systemctl";
    std::ofstream(systemctl) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
    // owner_all includes the execute bit the script needs to run.
    fs::permissions(systemctl, fs::perms::owner_all);
    ::setenv("ORVALIS_SYSTEMD_DIR", units.c_str(), 1);
    ::setenv("ORVALIS_SYSTEMCTL", systemctl.c_str(), 1);

    // Uninstalling before anything is installed returns an error message; an empty string means
    // success.
    EXPECT_EQ(UninstallService(), "NTServiceUninstall:  OpenService failed:   GetLastError()=2");
    // The path contains a space, so the unit must quote it in ExecStart.
    const std::string program = (dir / "my programs" / "lumabridge").string();
    EXPECT_EQ(InstallService(program), "");
    const std::string unit = ReadFile(units / kServiceUnitName);
    EXPECT_NE(unit.find("ExecStart=\"" + program + "\" --service\n"), std::string::npos);
    // Installing reloads systemd and then enables the unit: exactly two calls, in that order.
    EXPECT_EQ(ReadFile(calls), "daemon-reload\nenable orvalis-server.service\n");

    // systemd itself checks the unit where it is installed.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
        fs::create_directories(dir / "my programs");
        // The verify step needs the command named in ExecStart to exist, so a real executable is
        // copied to that path.
        fs::copy_file("/bin/true", program);
        const std::string verify = "SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no '" +
                                   (units / kServiceUnitName).string() + "' 2>&1";
        FILE* p = ::popen(verify.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        // pclose returns the command's exit status; 0 means verify passed. On failure, the
        // collected output is printed.
        EXPECT_EQ(p ? ::pclose(p) : -1, 0) << out;
    }

    EXPECT_EQ(UninstallService(), "");
    EXPECT_FALSE(fs::exists(units / kServiceUnitName));
    // Uninstalling stops the service before disabling it.
    EXPECT_NE(ReadFile(calls).find("stop orvalis-server.service\ndisable orvalis-server.service\n"),
              std::string::npos);

    // A folder that cannot take the unit.
    ::setenv("ORVALIS_SYSTEMD_DIR", (dir / "missing").c_str(), 1);
    // A unit folder that does not exist makes installing fail with this prefix. Both variables are
    // then unset so later tests in the process use the real defaults.
    EXPECT_EQ(InstallService(program).rfind("Error in Create Service: ", 0), 0u);
    ::unsetenv("ORVALIS_SYSTEMD_DIR");
    ::unsetenv("ORVALIS_SYSTEMCTL");
}

}  // namespace
}  // namespace orvalis::server::test
