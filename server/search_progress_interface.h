#pragma once
// IServerSearchProgress: the progress of the network search that runs in the server, for the
// client that started it. A search is one long SearchRange call on IServerInterface; meanwhile
// the client asks a second object of the same class (CLSID_KestrelServerInterface, created for
// this IID) for the search's texts, and presses its Stop, so that the user follows and stops the
// search in the client's own window wherever the server runs.

#include "platform/com/dispatch_description.h"
#include "server/server_classes.h"

// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E06}
constexpr IID IID_IServerSearchProgress{
    0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x06}};

struct IServerSearchProgress : IUnknown {
    // dispid 1: the status and address texts of the running search; bRunning 0 when none runs.
    virtual HRESULT GetSearchProgress(BSTR* bstrStatus, BSTR* bstrAddress, LONG* bRunning) = 0;
    // dispid 2: presses the running search's Stop; S_FALSE when no search runs.
    virtual HRESULT StopSearch() = 0;
};

namespace orvalis::server {

// Registered in the process on first use.
const orvalis::com::InterfaceDesc& SearchProgressDescription();

}  // namespace orvalis::server
