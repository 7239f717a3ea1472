/*
 * Decides whether a newly created device is offered its type's template. The store-facing overload
 * reads the kind and type from the device and the template folder from the store, then hands them
 * to the plain overload. The plain overload checks the device, asks TemplateFileFor for the path
 * and confirms that the file exists.
 */
#include "editor/pointfile/auto_import.h"

#include <filesystem>

#include "editor/pointfile/store_access.h"

namespace orvalis::pointfile {

std::string TemplateFileFor(std::string_view templatePath, std::string_view deviceType) {
    // A slash would let the type name a path outside the folder, and a NUL would cut the name
    // short, so neither gets a file.
    if (deviceType.empty() || deviceType.find('/') != std::string_view::npos ||
        deviceType.find('\0') != std::string_view::npos)
        return {};
    std::string folder(templatePath);
    // Trailing slashes are dropped, but a lone "/" is kept: "/t//" with type "A" gives "/t/A.csv",
    // and "/" gives "/A.csv".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    return folder + std::string(deviceType) + ".csv";
}

std::optional<AutoImportOffer> AutoImportFor(bool createdNew, std::int32_t deviceKind,
                                             std::string_view deviceType, std::string_view templatePath) {
    if (!createdNew || deviceKind == DEV_HEARTBEAT || deviceType.empty())
        return std::nullopt;
    std::string file = TemplateFileFor(templatePath, deviceType);
    std::error_code ec;
    // With an error_code, a path that cannot be examined counts as missing instead of throwing.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return AutoImportOffer{file, "Auto Import Tags for Device: " + std::string(deviceType)};
}

std::optional<AutoImportOffer> AutoImportFor(IDeviceFiles* store, IDevice* device, bool createdNew) {
    if (!store || !device || !createdNew)
        return std::nullopt;
    LONG kind = 0;
    std::string type, folder;
    // If any getter fails, no offer is made.
    if (FAILED(device->get_Type(&kind)) || FAILED(GetText(device, &IDevice::get_Device, &type)) ||
        FAILED(GetText(store, &IDeviceFiles::get_TemplatePath, &folder)))
        return std::nullopt;
    return AutoImportFor(createdNew, kind, type, folder);
}

}  // namespace orvalis::pointfile
