/*
 * Keeps the configured addresses, the rows a search found and the devices created from those rows.
 * Add drops a result whose address is already configured or already created. It then builds the
 * row either as an unmanaged heartbeat device or from the template index's match. RequestFor turns
 * a row into a new device's fields. DeviceCreated moves the row to the front of the created list.
 */
#include "editor/discovery/discovery_list.h"

#include "editor/discovery/discovery_texts.h"
#include "store/enums.h"

namespace orvalis::editor::discovery {

// Codes 1 and 2 round-trip through VersionCode, while every other code, 0 included, becomes "V1"
// and reads back as 0.
std::string VersionText(LONG version) {
    switch (version) {
        case 1:
            return "V2C";
        case 2:
            return "V2";
        default:
            return "V1";
    }
}

LONG VersionCode(const std::string& text) {
    if (text == "V2C")
        return 1;
    if (text == "V2")
        return 2;
    return 0;
}

void CDiscoveryList::AddCurrent(const std::string& ipAddress, const std::string& name) {
    m_current[ipAddress] = name;
}

bool CDiscoveryList::Add(const FoundDevice& found, const CTemplateIndex& templates) {
    if (m_current.count(found.ipAddress) != 0)
        return false;
    for (const auto& created : m_created)
        if (created.first == found.ipAddress)
            return false;
    DiscoveredRow row;
    row.ipAddress = found.ipAddress;
    // With no SNMP answer, no template is looked up, the version text stays empty, and the device
    // becomes a heartbeat device.
    if (found.ifNumber == "-1") {
        row.deviceType = text::kUnmanagedDevice;
        row.description = found.sysDescr;
        row.devType = DEV_HEARTBEAT;
    } else {
        TemplateMatch match = templates.Match(found.sysObjectId, found.ifNumber, found.sysDescr);
        row.deviceType = std::move(match.deviceType);
        row.description = std::move(match.description);
        row.versionText = VersionText(found.snmpVersion);
        row.devType = DEV_STANDARD;
    }
    m_rows.push_back(std::move(row));
    return true;
}

NewDeviceRequest CDiscoveryList::RequestFor(std::size_t index, const CTemplateIndex& templates) const {
    const DiscoveredRow& row = m_rows.at(index);
    NewDeviceRequest request;
    request.devType = row.devType;
    request.name = row.deviceType + " - " + row.ipAddress;
    request.ipAddress = row.ipAddress;
    request.templateTitle = row.deviceType;
    request.image = templates.Image(row.deviceType);
    request.description = row.description;
    request.community = m_community;
    request.snmpVersion = VersionCode(row.versionText);
    return request;
}

// An out-of-range index still records the created device; only the row removal is skipped.
void CDiscoveryList::DeviceCreated(std::size_t index, const std::string& ipAddress, const std::string& name) {
    if (index < m_rows.size())
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
    m_created.insert(m_created.begin(), {ipAddress, name});
}

}  // namespace orvalis::editor::discovery
