#pragma once
// Whether a device just created with a device type is offered its template's tags: the template
// is the point file named after the type in the template folder.

#include <optional>
#include <string>
#include <string_view>

#include "store/stockroll.h"

namespace orvalis::pointfile {

struct AutoImportOffer {
    std::string templateFile;  // the file to import when the user agrees
    std::string question;      // "Auto Import Tags for Device: <type>"
};

// The template file of a device type: the template folder, "/", the type, ".csv". Empty for a
// type that is not a plain file name (it must not reach outside the template folder).
std::string TemplateFileFor(std::string_view templatePath, std::string_view deviceType);

// Offered only for a device created new (not duplicated), not a heartbeat device, with a device
// type whose template file exists.
std::optional<AutoImportOffer> AutoImportFor(bool createdNew, std::int32_t deviceKind,
                                             std::string_view deviceType, std::string_view templatePath);
// The same, reading the device's type and template name and the store's template folder.
std::optional<AutoImportOffer> AutoImportFor(IDeviceFiles* store, IDevice* device, bool createdNew);

}  // namespace orvalis::pointfile
