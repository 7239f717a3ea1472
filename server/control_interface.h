#pragma once
// The server side of IServerInterface: every object hands its calls unchanged to the server's
// one engine and network search, and counts its clients. Calls that arrive while the server is
// still loading wait for the engine (at most a minute); once it is released, or when it could not
// be made, they fail with E_FAIL and never reach it.

#include <mutex>

#include "engine/component/grainmill.h"
#include "platform/com/class_factory.h"
#include "server/server_interface.h"

namespace orvalis::server {

// The engine objects the control interface reaches; set once the callback made them (null when
// it could not), cleared before they are released.
void SetControlEngine(ComPtr<IUpdateItems> engine, ComPtr<IPingRage> search);

// Serves the class to other processes (in the system folder when `system` is true). S_OK or the
// failure of the local server.
HRESULT RegisterControlClass(bool system, DWORD* cookie);
void RevokeControlClass(DWORD cookie);

// Makes one object; for the class factory and for tests in the same process.
HRESULT CreateServerInterface(REFIID riid, void** ppv);

}  // namespace orvalis::server
