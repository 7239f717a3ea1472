/*
 * Bridges the toolkit's interface to the OPC UA server. Settings, callback and trace options are
 * stored first, and the wire server is built, bound and started only when SetStatus first gets
 * OPC_STATUS_RUNNING with a callback set. Later statuses only change the published server state,
 * and trace settings reach a running server at once. Uninitialize, also run by the destructor,
 * stops and drops the server.
 */
#include "opc/toolkit/tk_server.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "opc/server/server.h"

FILETIME TKNow() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    // Nanoseconds since the system clock's epoch, divided by 100, become 100-nanosecond ticks; the
    // added constant moves them to the FILETIME epoch.
    return TicksToFileTime(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count() / 100 +
                           116444736000000000LL);
}

CTKServerInterface::CTKServerInterface() = default;

CTKServerInterface::~CTKServerInterface() {
    Uninitialize();
}

void CTKServerInterface::SetSettings(const orvalis::opc::server::Settings& settings) {
    m_settings = settings;
}

int CTKServerInterface::Initialize(void*, REFCLSID, const char* szVendor) {
    // A repeated call succeeds without applying the vendor text again; a null or empty vendor
    // keeps the configured application name.
    if (m_bInitialized)
        return 1;
    if (szVendor && *szVendor)
        m_settings.applicationName = szVendor;
    m_bInitialized = true;
    return 1;
}

void CTKServerInterface::SetCallbackObject(CTKServerCallback* pCallback) {
    m_pCallback = pCallback;
    if (m_pCallback)
        m_pCallback->m_pServer = this;
}

int CTKServerInterface::SetStatus(DWORD dwStatus) {
    if (!m_bInitialized)
        return 0;
    m_dwStatus = dwStatus;
    // The wire's ServerState: 0 running, 1 failed, 2 no configuration, 3 suspended, 5 test.
    static const std::int32_t kState[] = {0, 0, 1, 2, 3, 5};
    // Indexed by the status value: OPC_STATUS_SUSPENDED (4) gives 3, and any value from 6 up is
    // published as failed (1).
    std::int32_t state = dwStatus < 6 ? kState[dwStatus] : 1;
    // If Listen fails, m_server stays null, so a later RUNNING status tries again; the trace level
    // is set before Start.
    if (!m_server && dwStatus == OPC_STATUS_RUNNING) {
        if (!m_pCallback)
            return 0;
        auto server = std::make_unique<orvalis::opc::server::Server>(m_settings, *m_pCallback);
        if (!server->Listen())
            return 0;
        server->SetTraceLevel(static_cast<int>(m_dwTraceLevel), m_bCallTracing);
        server->Start();
        m_server = std::move(server);
    }
    if (m_server)
        m_server->SetServerState(state);
    return 1;
}

int CTKServerInterface::SetTraceInfo(DWORD dwLevel, DWORD, const std::string& szPath, DWORD dwMaxSize) {
    {
        // WriteTrace reads these fields under the same mutex, from whatever thread calls OnTrace.
        std::lock_guard lock(m_traceMu);
        m_dwTraceLevel = dwLevel;
        m_tracePath = szPath;
        m_dwTraceMaxSize = dwMaxSize;
    }
    if (m_server)
        m_server->SetTraceLevel(static_cast<int>(dwLevel), m_bCallTracing);
    return 1;
}

void CTKServerInterface::EnableCOMCallTracing(bool bEnable) {
    m_bCallTracing = bEnable;
    if (m_server)
        m_server->SetTraceLevel(static_cast<int>(m_dwTraceLevel), bEnable);
}

int CTKServerInterface::IsServerInUse() {
    return m_server && m_server->SessionCount() > 0 ? 1 : 0;
}

HRESULT CTKServerInterface::GetStatistic(DWORD dwStatistic, VARIANT* pValue) {
    if (!pValue)
        return E_POINTER;
    if (dwStatistic != 1)
        return E_INVALIDARG;
    VariantClear(pValue);
    pValue->vt = VT_I4;
    pValue->lVal = m_server ? static_cast<std::int32_t>(m_server->ConnectedSessionCount()) : 0;
    return S_OK;
}

void CTKServerInterface::Uninitialize() {
    if (m_server)
        m_server->Stop();
    m_server.reset();
    m_bInitialized = false;
}

std::uint16_t CTKServerInterface::GetPort() const {
    return m_server ? m_server->Port() : 0;
}

void CTKServerInterface::WriteTrace(DWORD, const std::string& szText) {
    std::lock_guard lock(m_traceMu);
    // An empty path turns file tracing off. Filesystem errors land in ec and are not reported, and
    // a full file is renamed over any earlier ".prev" copy.
    if (m_tracePath.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Roll over to ".prev" once the file reaches the size given.
    if (m_dwTraceMaxSize && fs::exists(m_tracePath, ec) &&
        fs::file_size(m_tracePath, ec) >= m_dwTraceMaxSize) {
        fs::rename(m_tracePath, m_tracePath + ".prev", ec);
    }
    std::ofstream out(m_tracePath, std::ios::app);
    if (!out)
        return;
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &tm);
    out << stamp << ' ' << szText << '\n';
}
