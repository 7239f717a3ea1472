/*
 * Turns device, item and client counts into the texts of the server window. Singular or plural
 * wording is chosen from each count. The same client counts also build the stop question.
 */
#include "server/server_status.h"

namespace orvalis::server {

namespace {

// Singular only for exactly 1, so 0 takes the plural as well: 0 gives "0 devices".
std::string Counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string DeviceCountText(const DeviceCounts& counts) {
    std::string text = Counted(static_cast<long long>(counts.devices), "device", "devices");
    std::string parts;
    // Zero counts are skipped, and a comma goes only between parts. up=2, down=0, neverAnswered=1
    // gives two parts, the up count and the never-answered count.
    auto add = [&parts](std::size_t n, const char* what) {
        if (n == 0)
            return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(counts.up, DeviceStateText(DeviceState::Up));
    add(counts.down, DeviceStateText(DeviceState::Down));
    add(counts.neverAnswered, DeviceStateText(DeviceState::NeverAnswered));
    // With every state count at zero, only the device count is returned, with no colon.
    return parts.empty() ? text : text + ": " + parts;
}

std::string ItemCountText(std::size_t items) {
    return Counted(static_cast<long long>(items), "item", "items");
}

std::string ClientCountText(const ClientCounts& clients) {
    std::string text = Counted(clients.opc, "OPC client", "OPC clients");
    if (clients.programs > 0)
        text += ", " + Counted(clients.programs, "suite program", "suite programs");
    return text;
}

std::string StopQuestion(const ClientCounts& clients) {
    // An empty result means there is nothing to ask.
    if (clients.opc <= 0 && clients.programs <= 0)
        return {};
    std::string who;
    if (clients.opc > 0)
        who = Counted(clients.opc, "OPC client", "OPC clients");
    if (clients.programs > 0)
        who += (who.empty() ? "" : " and ") +
               Counted(clients.programs, "program of the suite", "programs of the suite");
    // The verb and the pronoun follow the total. opc=1, programs=0 gives "is connected" and
    // "disconnects it"; opc=1, programs=1 gives "are" and "them".
    const bool one = clients.opc + clients.programs == 1;
    return who + (one ? " is" : " are") + " connected. Closing the window stops the server and disconnects " +
           (one ? "it" : "them") + ".\n\nStop the server?";
}

}  // namespace orvalis::server
