#pragma once
// The communicator's command line: "RegServer" and "UnregServer" (after "-" or "/", any case)
// write or remove the program's AppID entry "Talkstaff" and end the program.

#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace orvalis::communicator {

// {6E2B4A10-3F5C-4C8D-9A71-2D4E8B0C7F11}
constexpr GUID APPID_Talkstaff{0x6E2B4A10, 0x3F5C, 0x4C8D, {0x9A, 0x71, 0x2D, 0x4E, 0x8B, 0x0C, 0x7F, 0x11}};

enum class StartAction { Run, Register, Unregister };

StartAction ParseCommandLine(const std::vector<std::string>& args);
// S_OK or the registry's failure.
HRESULT RegisterTalkstaff(bool unregister);

}  // namespace orvalis::communicator
