#pragma once
// CTKServerInterface: the server program's handle on the toolkit. One per process.

#include <memory>
#include <mutex>
#include <string>

#include "opc/server/settings.h"
#include "opc/toolkit/tk_callback.h"
#include "platform/com/guid.h"

namespace orvalis::opc::server {
class Server;
}

class CTKServerInterface {
  public:
    CTKServerInterface();
    ~CTKServerInterface();
    CTKServerInterface(const CTKServerInterface&) = delete;
    CTKServerInterface& operator=(const CTKServerInterface&) = delete;

    // Settings of the wire (port 4840 by default, limits); take effect at Initialize.
    void SetSettings(const orvalis::opc::server::Settings& settings);
    // Nonzero on success: the port is bound. The vendor text becomes the application name.
    int Initialize(void* hInstance, REFCLSID clsid, const char* szVendor);
    // Nothing to register for the OPC UA wire: clients find the server by its endpoint.
    HRESULT RegisterServer() { return S_OK; }
    HRESULT UnregisterServer() { return S_OK; }
    void SetCallbackObject(CTKServerCallback* pCallback);
    // OPC_STATUS_RUNNING starts serving clients; nonzero on success.
    int SetStatus(DWORD dwStatus);
    // Trace level (0 off; 1 service calls and sessions closed to make room for new ones;
    // 2 sessions and channels; 3 items), the number of files kept (1: the file and its ".prev"),
    // the file, and the size at which it rolls over.
    int SetTraceInfo(DWORD dwLevel, DWORD dwFiles, const std::string& szPath, DWORD dwMaxSize);
    // Traces every service call whatever the level.
    void EnableCOMCallTracing(bool bEnable);
    // Nonzero while any client session is open, also one kept for a client that may come back.
    int IsServerInUse();
    // Statistic 1: the number of connected clients (activated sessions whose connection is
    // open), as VT_I4. It drops as soon as a client's connection closes, whether or not the
    // client closed its session first.
    HRESULT GetStatistic(DWORD dwStatistic, VARIANT* pValue);
    void Uninitialize();

    // The port actually bound (tests bind port 0).
    std::uint16_t GetPort() const;
    // The toolkit's own trace writer, behind the callback's OnTrace.
    void WriteTrace(DWORD dwLevel, const std::string& szText);

  private:
    orvalis::opc::server::Settings m_settings;
    CTKServerCallback* m_pCallback = nullptr;
    std::unique_ptr<orvalis::opc::server::Server> m_server;
    DWORD m_dwStatus = 0;
    bool m_bInitialized = false;

    std::mutex m_traceMu;
    std::string m_tracePath;
    DWORD m_dwTraceMaxSize = 0;
    DWORD m_dwTraceLevel = 0;
    bool m_bCallTracing = false;
};
