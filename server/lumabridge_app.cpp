#include "server/lumabridge_app.h"

#include <cstdio>

#include <unistd.h>
#include "platform/com/activation.h"

#include "server/control_interface.h"
#include "server/registration.h"
#include "server/server_classes.h"
#include "server/server_log.h"
#include "server/server_strings.h"
#include "server/service_unit.h"

namespace orvalis::server {

namespace {

constexpr const char* kInstanceMutex = "Global\\Lumabridge_SingleInstanceMutex";
constexpr const char* kAlreadyRunning =
    "SNMP/OPC Server is already running.\n\nYou can only run one instance of SNMP/OPC Server on this "
    "workstation at one time.";

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

std::atomic<long>& CLumabridgeApp::ControlClients() {
    static std::atomic<long> count{0};
    return count;
}

CLumabridgeApp::CLumabridgeApp(MessageBox showMessage, bool serviceForm)
    : m_showMessage(std::move(showMessage)), m_bServiceForm(serviceForm) {}

CLumabridgeApp::~CLumabridgeApp() {
    Stop();
}

CLumabridgeApp::Outcome CLumabridgeApp::Start(const CommandLine& commandLine, const std::string& programPath,
                                              int* exitCode) {
    *exitCode = 0;
    // 1. One server per machine: the lock is the kernel's, so it goes when the holder dies.
    m_instance.emplace(kInstanceMutex);
    if (!m_instance->Valid()) {
        m_showMessage(
            FormatServerString("CLumabridgeApp::Init():  SetSecurityDescriptorDacl failed!, error=%d",
                               {std::to_string(m_instance->Error())}));
    } else if (!m_instance->TryLock()) {
        m_showMessage(kAlreadyRunning);
        *exitCode = 1;
        return Outcome::Exit;
    }

    // 2. The log file.
    m_settings = ReadServerSettings();
    if (!m_settings.snmpTraceFilePath.empty())
        CServerLog::Instance().OpenFile(m_settings.snmpTraceFilePath);

    // 4. The toolkit.
    orvalis::opc::server::Settings wire;
    wire.bindAddress = m_settings.opcUaAddress;
    wire.port = m_settings.opcUaPort;
    m_toolkit.SetSettings(wire);
    if (!m_toolkit.Initialize(nullptr, CLSID_SNMPOPCServer, LoadServerString(IDS_TRAY_TIP))) {
        m_showMessage("CLumabridgeApp::InitATL()  OPCServerInterface.Initialize failed!");
        *exitCode = 1;
        return Outcome::Exit;
    }
    m_bToolkitUp = true;

    // 5. Registration ends the program.
    if (commandLine.action == CommandLine::Action::UnregServer) {
        m_toolkit.UnregisterServer();
        UnregisterServerClasses();
        if (m_bServiceForm) {
            if (std::string failure = UninstallService(); !failure.empty()) {
                m_showMessage(failure);
                *exitCode = 1;
            }
        }
        return Outcome::Exit;
    }
    if (commandLine.action == CommandLine::Action::RegServer) {
        m_toolkit.RegisterServer();
        if (HRESULT hr = RegisterServerClasses(programPath); FAILED(hr)) {
            m_showMessage(
                FormatServerString("CKestrelServiceModule::RegisterServer:  CComModule::RegisterServer "
                                   "failed!  hr=0x%x",
                                   {Hex(hr)}));
            *exitCode = 1;
        }
        if (m_bServiceForm) {
            if (std::string failure = InstallService(programPath); !failure.empty()) {
                m_showMessage(failure);
                *exitCode = 1;
            }
        }
        return Outcome::Exit;
    }

    // The control interface: other programs of the suite reach the engine through it. A system
    // service serves it in the system's folder, where the members of the group "orvalis" reach it.
    const bool system = (m_bServiceForm || commandLine.service) && ::geteuid() == 0;
    if (HRESULT hr = RegisterControlClass(system, &m_controlCookie); FAILED(hr))
        ServerLog("CLumabridgeApp::Init():  the control interface is not offered: " + HResultName(hr));

    // 7. The store, kept for the program's life; whether it could be made decides the exit rule.
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid)))
        m_bStoreFlag =
            SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDeviceFiles, m_store.OutVoid()));

    // 8. The callback loads the item space and starts the engine; then clients may come.
    auto callback = std::make_unique<COPCServerCallback>();
    callback->Initialize();
    Serve(std::move(callback));

    // 9. Tracing of the toolkit.
    if (!m_toolkit.SetTraceInfo(m_settings.traceLevel, 1, m_settings.traceFilePath, 10485760))
        m_showMessage("SetTraceInfo failed!");
    m_toolkit.EnableCOMCallTracing(m_settings.traceComCalls);
    return Outcome::Serve;
}

void CLumabridgeApp::Serve(std::unique_ptr<COPCServerCallback> callback) {
    m_callback = std::move(callback);
    m_bToolkitUp = true;  // it stops before the callback goes
    SetControlEngine(ComPtr<IUpdateItems>(m_callback->Engine()),
                     ComPtr<IPingRage>(m_callback->NetworkSearch()));
    m_toolkit.SetCallbackObject(m_callback.get());
    if (!m_toolkit.SetStatus(OPC_STATUS_RUNNING))
        m_showMessage("CLumabridgeApp::Init()  OPCServerInterface.SetStatus(OPC_STATUS_RUNNING) failed!");
}

void CLumabridgeApp::Stop() {
    // No control call may reach the engine once it goes: calls end before the class is revoked.
    RevokeControlClass(m_controlCookie);
    m_controlCookie = 0;
    SetControlEngine(nullptr, nullptr);
    if (m_bToolkitUp) {
        m_toolkit.Uninitialize();
        m_bToolkitUp = false;
    }
    m_callback.reset();
    m_store.Reset();
}

bool CLumabridgeApp::Tick() {
    const bool idle = !m_toolkit.IsServerInUse() && ControlClients().load() == 0 && !m_bStoreFlag;
    Clients();
    return idle;
}

ClientCounts CLumabridgeApp::Clients() {
    ClientCounts clients;
    clients.programs = ControlClients().load();
    Variant count;
    if (SUCCEEDED(m_toolkit.GetStatistic(1, &count)) && count.vt == VT_I4) {
        clients.opc = count.lVal;
        if (count.lVal != m_lLastClientCount) {
            m_lLastClientCount = count.lVal;
            ServerLog(FormatServerString(IDS_CLIENTS_CONNECTED, {std::to_string(count.lVal)}));
        }
    }
    return clients;
}

}  // namespace orvalis::server
