/*
 * Reads the configuration store's COM objects into the device tree and looks up a selected tag's
 * values again by name. Open creates the DeviceFiles object, loads its files and copies the names
 * of the standard devices and their tags. Selection and HelpFile use the kept object and give
 * nothing or empty text until an Open has created it. A failed getter becomes empty text or a
 * fallback number rather than an error.
 */
#include "communicator/tag_tree.h"

#include "platform/com/activation.h"
#include "store/enums.h"

namespace orvalis::communicator {

namespace {

// Calls a BSTR getter through a member pointer; a failed call gives empty text.
template <class T>
std::string TextOf(T* object, HRESULT (T::*get)(BSTR*)) {
    Bstr value;
    if (FAILED((object->*get)(&value)))
        return {};
    return value.Str();
}

// A failed getter gives the fallback, so a caller can pick a value no real answer has, such as -1
// for the device type.
template <class T>
long LongOf(T* object, HRESULT (T::*get)(LONG*), long fallback = 0) {
    LONG value = fallback;
    if (FAILED((object->*get)(&value)))
        return fallback;
    return value;
}

}  // namespace

bool CTalkstaffDoc::Open() {
    // Cleared first, so a failed or repeated Open keeps no devices from an earlier call.
    m_devices.clear();
    ComPtr<IDeviceFiles> files;
    if (CoCreateInstance(CLSID_DeviceFiles, nullptr, CLSCTX_ALL, IID_IDeviceFiles, files.OutVoid()) != S_OK ||
        !files)
        return false;
    files->LoadFiles();
    m_files = std::move(files);
    const long count = LongOf(m_files.Get(), &IDeviceFiles::get_Count);
    // Items are asked for by index 1 through Count. An index whose Item call fails or gives null
    // is skipped.
    for (long i = 1; i <= count; ++i) {
        ComPtr<IDevice> device;
        if (m_files->Item(Variant(static_cast<std::int32_t>(i)), device.ReleaseAndGetAddressOf()) != S_OK ||
            !device)
            continue;
        // With -1 as the fallback, a device whose type cannot be read is left out, as is any type
        // other than DEV_STANDARD.
        if (LongOf(device.Get(), &IDevice::get_Type, -1) != DEV_STANDARD)
            continue;
        DeviceNode node;
        node.name = TextOf(device.Get(), &IDevice::get_Name);
        const long tags = LongOf(device.Get(), &IDevice::get_Count);
        for (long t = 1; t <= tags; ++t) {
            ComPtr<IQueryItem> tag;
            if (device->Item(Variant(static_cast<std::int32_t>(t)), tag.ReleaseAndGetAddressOf()) == S_OK &&
                tag)
                node.tags.push_back(TextOf(tag.Get(), &IQueryItem::get_Name));
        }
        m_devices.push_back(std::move(node));
    }
    return true;
}

std::string CTalkstaffDoc::HelpFile() const {
    return m_files ? TextOf(m_files.Get(), &IDeviceFiles::get_HelpFile) : std::string{};
}

std::optional<TagSelection> CTalkstaffDoc::Selection(const std::string& deviceName,
                                                     const std::string& tagName) const {
    if (!m_files)
        return std::nullopt;
    ComPtr<IDevice> device;
    if (m_files->ItemByName(Bstr(deviceName), device.ReleaseAndGetAddressOf()) != S_OK || !device)
        return std::nullopt;
    ComPtr<IQueryItem> tag;
    if (device->ItemByName(Bstr(tagName), tag.ReleaseAndGetAddressOf()) != S_OK || !tag)
        return std::nullopt;
    TagSelection s;
    s.name = tagName;
    s.community = TextOf(device.Get(), &IDevice::get_Community);
    s.host = TextOf(device.Get(), &IDevice::get_IPAddress);
    s.snmpVersion = LongOf(device.Get(), &IDevice::get_SNMPVersion);
    s.objectId = TextOf(tag.Get(), &IQueryItem::get_ObjectId);
    s.snmpType = LongOf(tag.Get(), &IQueryItem::get_SnmpType);
    s.description = TextOf(tag.Get(), &IQueryItem::get_Description);
    s.access = LongOf(tag.Get(), &IQueryItem::get_AccessType, kAccessNone);
    s.offset = LongOf(tag.Get(), &IQueryItem::get_OffSetFromBase);
    return s;
}

}  // namespace orvalis::communicator
