#pragma once
// The two lists of the "Search Network" dialog as data: the devices the configuration already has
// (address -> name) and the devices a search found, one row each, in the order the server returned
// them. The dialog's widgets only show these rows.

#include <map>
#include <string>
#include <vector>

#include "editor/discovery/template_index.h"
#include "platform/com/hresult.h"

namespace orvalis::editor::discovery {

// One result of the server's search, as GetIteratorItem gives it.
struct FoundDevice {
    std::string ipAddress;
    std::string sysObjectId;
    std::string ifNumber;  // "-1": the address answered no SNMP request
    std::string sysDescr;
    LONG snmpVersion = -1;
};

struct DiscoveredRow {
    std::string ipAddress;
    std::string deviceType;  // template title, "(Unmanaged Device)", or empty
    std::string description;
    std::string versionText;  // "V1", "V2C", "V2"; empty for an unmanaged device
    LONG devType = 0;         // DEV_STANDARD or DEV_HEARTBEAT: what the new device becomes
};

// "V1" for 0, "V2C" for 1, "V2" for 2 and "V1" for anything else.
std::string VersionText(LONG version);
// The code of a version text: "V2C" 1, "V2" 2, anything else 0.
LONG VersionCode(const std::string& text);

// What the device dialog is opened with for a row.
struct NewDeviceRequest {
    LONG devType = 0;
    std::string name;  // device type text, " - ", address
    std::string ipAddress;
    std::string templateTitle;
    std::string image;
    std::string description;
    std::string community;
    LONG snmpVersion = 0;
};

class CDiscoveryList {
  public:
    // The configuration's devices: a later device with the same address replaces an earlier one.
    void AddCurrent(const std::string& ipAddress, const std::string& name);
    const std::map<std::string, std::string>& Current() const { return m_current; }
    // Devices created from this list, newest first, shown above the configuration's.
    const std::vector<std::pair<std::string, std::string>>& Created() const { return m_created; }

    const std::vector<DiscoveredRow>& Rows() const { return m_rows; }
    void ClearRows() { m_rows.clear(); }
    // Files one search result; false when its address is configured already (it is not listed).
    bool Add(const FoundDevice& found, const CTemplateIndex& templates);

    // The community of the last search goes to every device created from its rows.
    void SetSearchCommunity(const std::string& community) { m_community = community; }
    const std::string& SearchCommunity() const { return m_community; }

    NewDeviceRequest RequestFor(std::size_t row, const CTemplateIndex& templates) const;
    // The row's device was created as `name` at `ipAddress`: the row goes, the device is listed
    // first among the current devices.
    void DeviceCreated(std::size_t row, const std::string& ipAddress, const std::string& name);

  private:
    std::map<std::string, std::string> m_current;
    std::vector<std::pair<std::string, std::string>> m_created;
    std::vector<DiscoveredRow> m_rows;
    std::string m_community;
};

}  // namespace orvalis::editor::discovery
