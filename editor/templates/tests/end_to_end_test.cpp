// From MIB files to live values: a template generated for UCD-SNMP-MIB against net-snmp's snmpd
// (127.0.30.2:161) through the OPC server's control interface (lumabridge, started on demand),
// imported into a new device the way the editor does (the device's type names the template, whose
// tags the automatic import reads in), saved, and polled by the server: every tag of an object the
// agent serves reads Good over OPC UA (node-opcua, port 48530), every other one does not.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "editor/pointfile/auto_import.h"
#include "editor/pointfile/point_format.h"
#include "editor/pointfile/point_import.h"
#include "editor/templates/generator.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/command_output.h"
#include "server/registration.h"
#include "server/server_interface.h"
#include "server_env.h"
#include "server_processes.h"
#include "snmpd_fixture.h"

namespace orvalis::templates {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kAgent = "127.0.30.2";
constexpr const char* kOpcPort = "48530";
const fs::path kMibDir = "/usr/share/snmp/mibs";

std::string Command(const std::string& command) {
    return orvalis::testing::CommandOutput(command + " 2>/dev/null");
}

class TemplateEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kMibDir / "UCD-SNMP-MIB.txt"))
            GTEST_SKIP() << "net-snmp's MIB files are not installed";
        runtime_ = env_.DataDir().parent_path() / "run";
        server::test::UseRuntimeDir(runtime_);
        env_.RegisterAllComponents();
        env_.SetEngineValue("OpcUaPort", kOpcPort);
        env_.SetEngineValue("OpcUaAddress", "127.0.0.1");
        env_.SetEngineValue("SnmpTraceFilePath", (env_.DataDir().parent_path() / "server.log").string());
        templates_ = env_.DataDir().parent_path() / "templates";
        fs::create_directories(templates_ / "Generator");
        for (const auto& entry : fs::directory_iterator(GENERATOR_SOURCE_DIR))
            fs::copy_file(entry.path(), templates_ / "Generator" / entry.path().filename());
        env_.SetEngineValue("TemplateLocation", templates_.string());
        env_.WriteConfiguration({});
        ASSERT_EQ(server::RegisterServerClasses(LUMABRIDGE_PATH), S_OK);
    }
    void TearDown() override {
        if (!runtime_.empty())
            server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime_.string());
    }
    ComPtr<IServerInterface> Control() {
        server::ServerInterfaceDescription();
        ComPtr<IServerInterface> control;
        EXPECT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, CLSCTX_LOCAL_SERVER, IID_IServerInterface,
                                   &control),
                  S_OK);
        return control;
    }

    server::test::ServerEnv env_{34300};
    fs::path runtime_;
    fs::path templates_;
    snmp::test::SnmpdAgent agent_{kAgent, "rocommunity public 127.0.0.0/8\ndisk / 10000\n", 1};
};

TEST_F(TemplateEndToEnd, GeneratedTemplateImportedSavedAndPolled) {
    // 1. Generate through the running server.
    {
        ComPtr<IServerInterface> control = Control();
        ASSERT_TRUE(control);
        control->Connect(Bstr("templates test"));
        TemplateRequest request;
        request.deviceType = kOther;
        request.ports = 1;
        request.name = "UCD Host";
        request.address = kAgent;
        request.community = "public";
        request.snmpVersion = 1;
        request.quiet = true;
        request.mibFiles = {(kMibDir / "NET-SNMP-MIB.txt").string(), (kMibDir / "UCD-SNMP-MIB.txt").string()};
        std::vector<std::string> messages;
        GeneratorCallbacks callbacks;
        callbacks.server = control.Get();
        callbacks.message = [&](const std::string& m) { messages.push_back(m); };
        const TemplateResult result = GenerateDeviceTemplate(request, callbacks);
        ASSERT_TRUE(result.written);
        control->Disconnect(Bstr("templates test"));
        // UCD-SNMP-MIB imports HCNUM-TC, which Debian does not ship: that is all that is missing.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("needs these modules: HCNUM-TC"), std::string::npos) << messages[0];
    }
    std::stringstream text;
    {
        std::ifstream in(templates_ / "UCD Host.csv");
        text << in.rdbuf();
    }
    const std::string whole = text.str();
    std::map<std::string, std::string> oids;  // tag name -> OID, every data line
    int dataLines = 0;
    for (std::string line; std::getline(text, line);) {
        if (pointfile::IsComment(pointfile::PrepareLine(line)))
            continue;
        ++dataLines;
        const auto row = pointfile::ParseRow(pointfile::PrepareLine(line), pointfile::Layout::Standard, 2);
        if (row.parent.empty() && row.dataType != 13)
            oids[row.name] = row.objectId;
    }
    EXPECT_TRUE(whole.starts_with(
        "## Kiteform V2.10\n## Kestrel MIB Compiler V2.00\n## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n"))
        << whole.substr(0, 200);
    // The load-average table's rows and the disk table's row, as the agent reports them.
    EXPECT_EQ(oids["laLoad.01"], ".1.3.6.1.4.1.2021.10.1.3.1");
    EXPECT_EQ(oids["laLoad.03"], ".1.3.6.1.4.1.2021.10.1.3.3");
    EXPECT_FALSE(oids.count("laLoad.04"));
    EXPECT_EQ(oids["dskPath.01"], ".1.3.6.1.4.1.2021.9.1.2.1");
    EXPECT_EQ(oids["memTotalReal"], ".1.3.6.1.4.1.2021.4.5.0");
    EXPECT_EQ(oids["ifDescr.01"], ".1.3.6.1.2.1.2.2.1.2.1");

    // 2. The server goes, the editor's way of creating a device takes the template in, and saves.
    server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime_.string());
    {
        ComPtr<IDeviceFiles> store = env_.NewStore();
        ASSERT_TRUE(store);
        ComPtr<IDevice> device;
        ASSERT_EQ(store->NewDevice(Bstr("Ucd"), 0, device.ReleaseAndGetAddressOf()), S_OK);
        device->put_Device(Bstr("UCD Host"));
        device->put_IPAddress(Bstr(kAgent));
        device->put_Community(Bstr("public"));
        device->put_SNMPVersion(1);
        device->put_TimeOut(1000);
        device->put_Retries(1);
        device->put_MaxPollItems(10);
        const auto offer = pointfile::AutoImportFor(store.Get(), device.Get(), true);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->question, "Auto Import Tags for Device: UCD Host");
        const auto imported = pointfile::ImportPointFile(device.Get(), offer->templateFile);
        EXPECT_EQ(imported.created, dataLines);  // every line of the template became a tag
        ASSERT_EQ(store->SaveAll(), S_OK);
    }

    // 3. What the agent serves: an object with a value (not noSuchObject / noSuchInstance).
    std::set<std::string> served;
    {
        std::vector<std::string> all;
        for (const auto& [name, oid] : oids)
            all.push_back(oid);
        for (std::size_t i = 0; i < all.size(); i += 16) {
            std::string args;
            for (std::size_t j = i; j < std::min(all.size(), i + 16); ++j)
                args += " " + all[j];
            std::stringstream out(Command(
                "env -i HOME=/nonexistent SNMPCONFPATH=/nonexistent MIBS= snmpget -v2c -c public -On -Oq " +
                std::string(kAgent) + args));
            for (std::string line; std::getline(out, line);)
                if (line.find("No Such") == std::string::npos)
                    served.insert(line.substr(0, line.find(' ')));
        }
    }
    ASSERT_GT(served.size(), 50u);

    // 4. The server polls the new device; every tag is read over OPC UA.
    ComPtr<IServerInterface> control = Control();  // starts the server with the saved configuration
    ASSERT_TRUE(control);
    std::map<std::string, std::string> status;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool settled = false;
    std::string lastOut;
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2s);
        std::string ids;
        for (const auto& [name, oid] : oids)
            ids += " 'ns=1;s=Ucd." + name + "'";
        const std::string out = Command("XDG_CONFIG_HOME=" SERVER_NODE_HOME " HOME=" SERVER_NODE_HOME
                                        " NODE_PATH=" OPC_NODE_MODULES " timeout 60 node " READ_VALUES_SCRIPT
                                        " opc.tcp://127.0.0.1:" +
                                        std::string(kOpcPort) + ids);
        lastOut = out;
        status.clear();
        for (const auto& [name, oid] : oids) {
            const std::string key = "\"nodeId\":\"ns=1;s=Ucd." + name + "\",\"status\":\"";
            const std::size_t at = out.find(key);
            status[name] =
                at == std::string::npos
                    ? ""
                    : out.substr(at + key.size(), out.find('"', at + key.size()) - at - key.size());
        }
        settled = true;
        for (const auto& [name, oid] : oids)
            if ((status[name] == "Good") != served.count(oid))
                settled = false;
    }
    std::size_t good = 0;
    EXPECT_TRUE(settled) << lastOut.substr(0, 600);
    for (const auto& [name, oid] : oids) {
        if (served.count(oid)) {
            EXPECT_EQ(status[name], "Good") << name << " " << oid;
            ++good;
        } else {
            EXPECT_NE(status[name], "Good") << name << " " << oid << ": the agent has no value for it";
        }
    }
    EXPECT_GT(good, 50u);
}

}  // namespace
}  // namespace orvalis::templates
