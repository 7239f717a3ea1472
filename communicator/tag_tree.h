#pragma once
// The tree of configured devices and tags the communicator's left pane shows, read from the
// configuration store, and the form values a selected tag gives. Only SNMP devices are listed:
// every request is made as an SNMP device request, and the tags of ping, derived and event
// devices carry no object identifier an agent would know.

#include <optional>
#include <string>
#include <vector>

#include "communicator/talkstaff_form.h"
#include "store/stockroll.h"

namespace orvalis::communicator {

struct DeviceNode {
    std::string name;
    std::vector<std::string> tags;
};

class CTalkstaffDoc {
  public:
    // Creates the store (DeviceFiles) and loads the device files; false when the store could not
    // be created (the tree then stays empty).
    bool Open();
    bool HasStore() const { return static_cast<bool>(m_files); }

    const std::vector<DeviceNode>& Devices() const { return m_devices; }
    // The store's help file text.
    std::string HelpFile() const;

    // The values a tag node gives the form: the device looked up by its name, the tag by its name
    // in that device; nothing when either is gone.
    std::optional<TagSelection> Selection(const std::string& device, const std::string& tag) const;

  private:
    ComPtr<IDeviceFiles> m_files;
    std::vector<DeviceNode> m_devices;
};

}  // namespace orvalis::communicator
