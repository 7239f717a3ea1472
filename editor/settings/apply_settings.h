#pragma once
// The OK of the server settings dialog once its values passed their checks: the run-mode switch
// when the mode changed (and "ServerRunMode" only when it succeeded), then every other value,
// whether or not a switch was wanted or succeeded.

#include <string>
#include <vector>

#include "editor/settings/run_mode_switch.h"
#include "editor/settings/server_settings.h"

namespace orvalis::editor::settings {

struct ApplyResult {
    bool switched = false;                // the run mode changed
    std::vector<SwitchMessage> messages;  // to show in order
};

ApplyResult ApplyServerSettings(const ServerSettingsValues& chosen, const std::string& storedMode,
                                IDeviceFiles* store, const SwitchEnvironment& environment);

// The environment of the real switch: the data path from the suite key, the editor's folder.
SwitchEnvironment DefaultSwitchEnvironment();

}  // namespace orvalis::editor::settings
