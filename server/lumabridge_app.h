#pragma once
// The OPC server program's life without its window: the single-instance guard, the log file,
// the toolkit, registration, the configuration store and the callback (which loads the item
// space and starts the engine), then serving until the window closes or the service stops.
// The window (or the service loop) only shows what this class decides.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "opc/toolkit/tk_server.h"
#include "platform/sync/named_mutex.h"
#include "server/opc_server_callback.h"
#include "server/server_settings.h"
#include "server/server_status.h"
#include "store/stockroll.h"

namespace orvalis::server {

class CLumabridgeApp {
  public:
    // Shows a start-up failure to the user: a message box in the window, the log and standard
    // error without one.
    using MessageBox = std::function<void(const std::string& text)>;

    CLumabridgeApp(MessageBox showMessage, bool serviceForm);
    ~CLumabridgeApp();
    CLumabridgeApp(const CLumabridgeApp&) = delete;
    CLumabridgeApp& operator=(const CLumabridgeApp&) = delete;

    enum class Outcome { Serve, Exit };
    // Start-up, in order. Exit with the program's exit code after registration or a failure
    // that ends the program; Serve when the server runs.
    Outcome Start(const CommandLine& commandLine, const std::string& programPath, int* exitCode);
    // The exit steps: the toolkit stops, then the callback releases the engine and the store.
    void Stop();

    // The last steps of start-up with a callback made already: the control interface reaches
    // its engine, the toolkit serves it. Start uses it; tests hand in a callback of their own.
    void Serve(std::unique_ptr<COPCServerCallback> callback);

    // The window's timer: logs the number of OPC clients when it changed; true when nobody
    // uses the server and the store could not be created, so it should end by itself.
    bool Tick();
    // Who is connected now; logs the number of OPC clients when it changed. The window asks
    // every second, so the count follows clients within a second or two.
    ClientCounts Clients();
    // The devices' states; null before the callback exists.
    const CDeviceStates* DeviceStates() const { return m_callback ? &m_callback->DeviceStates() : nullptr; }

    bool StoreFlag() const { return m_bStoreFlag; }
    const ServerSettings& Settings() const { return m_settings; }
    std::uint16_t Port() const { return m_toolkit.GetPort(); }
    CTKServerInterface& Toolkit() { return m_toolkit; }
    // The callback, once start-up made it (the control interface reaches the engine through it).
    COPCServerCallback* Callback() { return m_callback.get(); }

    // Clients of the control interface (Connect minus Disconnect).
    static std::atomic<long>& ControlClients();

  private:
    MessageBox m_showMessage;
    bool m_bServiceForm = false;
    std::optional<orvalis::sync::NamedMutex> m_instance;
    ServerSettings m_settings;
    CTKServerInterface m_toolkit;
    ComPtr<IDeviceFiles> m_store;
    bool m_bStoreFlag = false;
    std::unique_ptr<COPCServerCallback> m_callback;
    bool m_bToolkitUp = false;
    DWORD m_controlCookie = 0;
    long m_lLastClientCount = 0;
};

}  // namespace orvalis::server
