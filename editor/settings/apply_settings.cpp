/*
 * Applies the server settings dialog's accepted values. It runs SwitchRunMode only when the chosen
 * mode differs from the stored one, and records the new mode only after the switch succeeds. It
 * then always writes the remaining values. The switch messages come first, followed by any
 * write-failure texts not already present, all collected in order into one ApplyResult for the
 * caller to show.
 */
#include "editor/settings/apply_settings.h"

#include <algorithm>

#include "editor/settings/settings_texts.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::settings {

ApplyResult ApplyServerSettings(const ServerSettingsValues& chosen, const std::string& storedMode,
                                IDeviceFiles* store, const SwitchEnvironment& environment) {
    ApplyResult result;
    if (chosen.runMode != storedMode) {
        SwitchResult s = SwitchRunMode(chosen.runMode, environment);
        result.messages = std::move(s.messages);
        if (s.succeeded) {
            if (WriteRunMode(chosen.runMode)) {
                result.switched = true;
            } else {
                // The programs did switch; the stored mode could not follow, and the user must know.
                const WriteResult failed{true, orvalis::registry::HiveFile(HKEY_LOCAL_MACHINE), false};
                for (auto& text : WriteFailureTexts(failed))
                    result.messages.push_back({SwitchMessage::Kind::Error, std::move(text)});
            }
        }
    }
    const WriteResult written = WriteServerSettings(chosen, store);
    // A registry failure here yields the same text as a failed run-mode write above, so texts
    // already collected are not added twice.
    for (auto& text : WriteFailureTexts(written)) {
        const bool shown = std::any_of(result.messages.begin(), result.messages.end(),
                                       [&](const SwitchMessage& m) { return m.text == text; });
        if (!shown)
            result.messages.push_back({SwitchMessage::Kind::Error, std::move(text)});
    }
    return result;
}

// An empty data path is passed on as it is, and SwitchRunMode then fails with the no-install-path
// text.
SwitchEnvironment DefaultSwitchEnvironment() {
    SwitchEnvironment environment;
    environment.dataPath = ReadSuiteValue("Datapath");
    environment.fallbackFolder = OwnProgramFolder();
    return environment;
}

}  // namespace orvalis::editor::settings
