/*
 * Turns the program's arguments into a start action, and writes or removes the AppID entry for
 * that action. The first argument that starts with "-" or "/" and whose lowercased word is
 * "regserver" or "unregserver" decides the action. Without one, the program runs.
 */
#include "communicator/registration.h"

#include <algorithm>
#include <cctype>

#include "platform/com/activation.h"

namespace orvalis::communicator {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

StartAction ParseCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
            continue;
        // A second "-" is skipped too, so "--RegServer" and "/regserver" both give "regserver". A
        // lone "-" or "/" was passed over above.
        std::string word = Lower(arg.substr(arg[1] == '-' ? 2 : 1));
        if (word == "regserver")
            return StartAction::Register;
        if (word == "unregserver")
            return StartAction::Unregister;
    }
    return StartAction::Run;
}

HRESULT RegisterTalkstaff(bool unregister) {
    return unregister ? UnregisterAppId(APPID_Talkstaff, "talkstaff")
                      : RegisterAppId(APPID_Talkstaff, "Talkstaff", "talkstaff");
}

}  // namespace orvalis::communicator
