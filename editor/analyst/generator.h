#pragma once
// Generation of a switch's bandwidth-utilisation tags into its NetworkAnalyst sub-device: the port
// count, the history bits on the counters, the per-port percent and status tags and the switch
// status tag; and switching them on and off from the device dialogs. UI-free: what would be a
// message box goes through Prompts.

#include <functional>
#include <string>
#include <string_view>

#include "store/stockroll.h"

namespace orvalis::editor::analyst {

enum class Icon { Information, Warning, Error };

struct Prompts {
    std::function<void(Icon, const std::string&)> message;
    std::function<bool(const std::string&)> okCancel;  // true for OK

    void Show(Icon icon, const std::string& text) const {
        if (message)
            message(icon, text);
    }
    bool Ask(const std::string& text) const { return okCancel ? okCancel(text) : true; }
};

// At most 98 ports: a counter for port 99 counts as too many.
inline constexpr int kMaxPorts = 98;

struct PortCount {
    int ports = 0;
    bool tooMany = false;  // the message was shown; the count is 0
};

// Consecutive ports from 01 that have "ifOutUcastPkts" + sep + pp in the device.
PortCount CountPorts(IDevice* device, std::string_view separator, const Prompts& prompts);

// Counts with "." and, when that finds nothing (and not too many), without a separator.
struct PortLayout {
    int ports = 0;
    std::string separator;
};
PortLayout FindPorts(IDevice* device, const Prompts& prompts);

// The switch status equation from the typed exclusion text (trimmed) and the device's ports.
std::string BuildSwitchStatusEquation(std::string_view exclusion, IDevice* device, const Prompts& prompts);

struct GenerateResult {
    bool generated = false;  // false: cancelled at the question, or no equation component
    int ports = 0;
    int created = 0;  // tags created
};

// Creates every tag in `analyst` for the switch `device`.
GenerateResult Generate(IDevice* analyst, IDevice* device, const Prompts& prompts);

// Switching on or off for a device. `hasNode` says whether the device's tree node already has a
// child of that name; the result says which child to add or remove.
struct SwitchResult {
    std::string addNode;     // name of the child node to add (empty: none)
    std::string removeNode;  // name of the child node to remove (empty: none)
    bool changed = false;    // tags were created or deleted
};
SwitchResult EnableNetworkAnalyst(IDevice* device, const std::function<bool(const std::string&)>& hasNode,
                                  const Prompts& prompts);
SwitchResult DisableNetworkAnalyst(IDevice* device);

}  // namespace orvalis::editor::analyst
