/*
 * Turns a host name into a dotted IPv4 address by asking the server interface, then words the
 * outcome in the user's language. LookUpHost handles three cases: no server, a failed call, and an
 * engine-reported error. In each case it returns a HostLookupAnswer whose message is ready to
 * show. DottedAddress prints the four address bytes in the order they sit in memory.
 */
#include "editor/dialogs/host_lookup.h"

#include <cstdio>
#include <cstring>

#include "editor/dialogs/resources.h"
#include "server/server_interface.h"

namespace orvalis::editor::dialogs {

std::string DottedAddress(ULONG networkOrder) {
    unsigned char bytes[4];
    static_assert(sizeof networkOrder == 4);
    std::memcpy(bytes, &networkOrder, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

HostLookupAnswer LookUpHost(IServerInterface* server, const std::string& host) {
    HostLookupAnswer answer;
    if (!server) {
        answer.serverReachable = false;
        answer.message = std::string(LoadText(IDS_SERVER_NOT_REACHABLE));
        return answer;
    }
    ULONG address = 0;
    LONG error = 0;
    BSTR message = nullptr;
    const HRESULT hr = server->GetHostInfoByName(Bstr(host), &address, &error, &message);
    // The server's message is copied out before SysFreeString frees the BSTR the view points into.
    std::string errorText(BstrView(message));
    SysFreeString(message);
    if (FAILED(hr)) {
        // The call did not reach an engine: the server ended or its connection broke.
        answer.serverReachable = false;
        char code[16];
        // The HRESULT is printed as eight hex digits so the user can quote it when the server gave
        // no text.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        if (errorText.empty())
            errorText = std::string(LoadText(IDS_SERVER_NOT_REACHABLE)) + " (" + code + ")";
        answer.message = FormatText(IDS_HOST_LOOKUP_FAILED, {host, errorText});
        return answer;
    }
    // The call reached the server but the name did not resolve: serverReachable stays true, found
    // stays false, and the server's text is shown, even if empty.
    if (error != 0) {
        answer.message = FormatText(IDS_HOST_LOOKUP_FAILED, {host, errorText});
        return answer;
    }
    answer.found = true;
    answer.address = DottedAddress(address);
    answer.message = FormatText(IDS_HOST_LOOKUP_RESULT, {host, answer.address});
    return answer;
}

}  // namespace orvalis::editor::dialogs
