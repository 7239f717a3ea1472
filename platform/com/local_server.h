#pragma once
// Serving a class to other processes, as a COM local server does, over a Unix-domain stream socket
// named after the class's CLSID ("{CLSID}.sock"):
//   - run by a user: in the user's runtime folder, $XDG_RUNTIME_DIR/orvalis (mode 0700), socket owned by
//     the user's group;
//   - run as the system service: in /run/orvalis (mode 0755), socket owned by the group "orvalis" when
//     it exists (so desktop users in that group reach the service), otherwise by the server's group.
// The socket's mode is 0660. Every caller's credentials come from the kernel (SO_PEERCRED and
// SO_PEERGROUPS), never from what the caller sends: only the server's own user and the members of the
// socket's group may call. Root is no exception: it is let in only as the server's user or a member.
//
// Each connection gets its own object from the class factory (with the IID the client asks for), which
// is released when the connection closes, however the client ends. Calls arrive concurrently, one
// thread per connection (a multithreaded apartment): objects must be thread-safe. A malformed, truncated
// or oversized message closes only its own connection.
//
// This header brings all of it: describing an interface (dispatch_description.h), its proxy
// (local_proxy.h), creating and registering classes (activation.h) and serving them.
//
// A server program:
//   RegisterDispatchInterface(SampleDescription());          // the interfaces it serves
//   DWORD cookie = 0;
//   CoRegisterClassObject(CLSID_Sample, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
//   ... run ...
//   CoRevokeClassObject(cookie);                             // waits for running calls, releases objects
// A program started by a client for its class (LocalServer32) gets "-Embedding" on its command line.
// A client program:
//   RegisterDispatchInterface(SampleDescription());
//   ComPtr<ISample> sample;
//   CoCreateInstance(CLSID_Sample, CLSCTX_LOCAL_SERVER, IID_ISample, &sample);  // or CLSIDFromProgID first

#include <chrono>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/dispatch_description.h"
#include "platform/com/local_proxy.h"

constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Serves the class object (an IClassFactory) in the user's folder. CO_E_OBJISREG when the class is
// already served from that folder (by this process or another); E_ACCESSDENIED when the folder cannot
// be used. Only CLSCTX_LOCAL_SERVER with REGCLS_MULTIPLEUSE is supported.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsctx, DWORD flags,
                              DWORD* cookie);
// Stops serving: no new connections, open ones are closed, running calls are waited for, and every
// object made for a client is released before this returns.
HRESULT CoRevokeClassObject(DWORD cookie);

namespace orvalis::com {

enum class LocalServerScope { User, System };

struct LocalServerOptions {
    LocalServerScope scope = LocalServerScope::User;
};

HRESULT RegisterLocalClassObject(REFCLSID clsid, IUnknown* classObject, const LocalServerOptions& options,
                                 DWORD* cookie);

// Where the class's socket lies for a server of that scope; empty when the user has no runtime folder.
std::string LocalServerSocketPath(REFCLSID clsid, LocalServerScope scope);

// How long CoCreateInstance waits for a server it started to open its socket (10 s unless changed);
// returns the previous value.
std::chrono::milliseconds SetLocalServerStartTimeout(std::chrono::milliseconds timeout);

}  // namespace orvalis::com
