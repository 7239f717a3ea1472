#pragma once
// The template generator: a device template (a point file in the V2.10 layout) written from the
// generator file of the device type (the public part, expanded for the number of ports), the device
// itself (its sysObjectID and its tables' rows, read through the OPC server's control interface)
// and the maker's private MIB files, compiled by the MIB compiler. UI-free: the wizard and its
// progress window drive it from a worker thread and show what it reports.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

struct IServerInterface;

namespace orvalis::templates {

// Device types of the wizard's first page.
enum DeviceType { kUps1Phase = 1, kUps3Phase = 2, kSwitch = 3, kOther = 4 };

// "Standard UPS 1ph.csv", ...: the generator file of a type, in the template directory's
// "Generator" folder.
std::string GeneratorFileName(int deviceType);
inline bool HasPorts(int deviceType) {
    return deviceType == kSwitch || deviceType == kOther;
}
inline constexpr int kMinPorts = 1;
inline constexpr int kMaxPorts = 99;

struct TemplateRequest {
    int deviceType = kUps1Phase;
    int ports = 1;  // switch and other devices
    std::vector<std::string> mibFiles;
    std::string name;  // the template's name, without ".csv"
    std::string address;
    std::string community = "public";
    LONG snmpVersion = 1;  // the suite's code: 0 SNMPv1, 1 SNMPv2c
    bool quiet = false;
};

struct GeneratorCallbacks {
    std::function<void(const std::string&)> progress;  // a line of the progress window's list
    std::function<void(int)> percent;                  // the progress bar, 0 to 100
    std::function<void(const std::string&)> message;   // a message box with OK
    const std::atomic<bool>* cancel = nullptr;
    IServerInterface* server = nullptr;  // none: no device queries
};

struct TemplateResult {
    bool written = false;
    bool cancelled = false;
    std::string path;  // the template file
};

// The registry's template directory (`TemplateLocation`); none, with the message to show, when
// it cannot be read.
std::optional<std::string> TemplateDirectory(std::string* message);

// The header's sysObjectID: the device's answer without its leading "." and with "1.3.6.1.4.1."
// put in front when it is not under enterprises; without an answer "1.3.6.1.4.1...." for UPS
// templates and the port count for the others.
std::string SysObjectIdText(const std::optional<std::string>& answer, int deviceType, int ports);

// The nine header lines.
std::vector<std::string> TemplateHeader(const std::string& sysObjectId);

// A generator line for ports 1..ports: a line with "{n}" once per port, its first "{n}" the port
// with two digits, a second one the port in decimal; other lines once.
std::vector<std::string> ExpandGeneratorLine(const std::string& line, int ports);

// Runs the whole generation (steps after the wizard). The template is written to a temporary
// file and put in place only when complete: a failure or a Cancel leaves an existing template of
// that name as it was.
TemplateResult GenerateDeviceTemplate(const TemplateRequest& request, const GeneratorCallbacks& callbacks);

}  // namespace orvalis::templates
