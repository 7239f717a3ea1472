/*
 * Wraps either a device or a trap tag behind one interface that the tag list can treat as a
 * container. Each operation goes to the device when there is one, otherwise to the trap tag. A
 * default-constructed object answers with empty or zero values and S_FALSE. Device-only queries
 * return 0 or null for a trap tag.
 */
#include "editor/device_ptr.h"

#include "editor/store_access.h"

namespace orvalis::editor {

// Each constructor sets only one of the two pointers, so the device-first checks below never see
// both set.
CDevicePtr::CDevicePtr(ComPtr<IDevice> device, std::string identifier)
    : m_device(std::move(device)), m_identifier(std::move(identifier)) {}

CDevicePtr::CDevicePtr(ComPtr<IQueryItem> trapTag, std::string identifier)
    : m_trap(std::move(trapTag)), m_identifier(std::move(identifier)) {}

LONG CDevicePtr::Count() const {
    if (m_device)
        return GetLong(m_device.Get(), &IDevice::get_Count, "Count");
    if (m_trap)
        return GetLong(m_trap.Get(), &IQueryItem::get_Count, "Count");
    return 0;
}

ComPtr<IQueryItem> CDevicePtr::Item(LONG index) const {
    if (m_device)
        return ItemAt<IDevice, IQueryItem>(m_device.Get(), index);
    if (m_trap)
        return ItemAt<IQueryItem, IQueryItem>(m_trap.Get(), index);
    return {};
}

ComPtr<IQueryItem> CDevicePtr::ItemByName(std::string_view name) const {
    if (m_device)
        return ItemNamed<IDevice, IQueryItem>(m_device.Get(), name);
    if (m_trap)
        return ItemNamed<IQueryItem, IQueryItem>(m_trap.Get(), name);
    return {};
}

// With neither pointer set, no call is made and a null item is returned.
ComPtr<IQueryItem> CDevicePtr::NewItem(std::string_view name) const {
    Bstr text(name);
    ComPtr<IQueryItem> item;
    if (m_device)
        Check(m_device->NewItem(text, item.ReleaseAndGetAddressOf()), "NewItem");
    else if (m_trap)
        Check(m_trap->NewItem(text, item.ReleaseAndGetAddressOf()), "NewItem");
    return item;
}

HRESULT CDevicePtr::Delete(std::string_view name) const {
    Bstr text(name);
    if (m_device)
        return Check(m_device->Delete(text), "Delete");
    if (m_trap)
        return Check(m_trap->Delete(text), "Delete");
    // S_FALSE tells the caller that there was no container to act on.
    return S_FALSE;
}

HRESULT CDevicePtr::Rename(std::string_view oldName, std::string_view newName) const {
    Bstr from(oldName), to(newName);
    if (m_device)
        return Check(m_device->Rename(from, to), "Rename");
    if (m_trap)
        return Check(m_trap->Rename(from, to), "Rename");
    return S_FALSE;
}

std::string CDevicePtr::Name() const {
    if (m_device)
        return GetText(m_device.Get(), &IDevice::get_Name, "Name");
    if (m_trap)
        return GetText(m_trap.Get(), &IQueryItem::get_Name, "Name");
    return {};
}

LONG CDevicePtr::IsDerived() const {
    // A trap tag reports 0 here and in Type(), so ListEditEnabled treats it as an ordinary
    // editable container.
    return m_device ? GetLong(m_device.Get(), &IDevice::get_IsDerived) : 0;
}

LONG CDevicePtr::Type() const {
    return m_device ? GetLong(m_device.Get(), &IDevice::get_Type) : 0;
}

ComPtr<IDevice> CDevicePtr::ParentDevice() const {
    return m_device ? SubDevice(m_device.Get(), &IDevice::get_ParentDevice) : ComPtr<IDevice>();
}

std::string CDevicePtr::TagIdentifier(std::string_view tagName) const {
    // Joins with a dot: identifier "Switch1.UserDefined" and tag "ifIn" give
    // "Switch1.UserDefined.ifIn".
    std::string id = m_identifier;
    id += '.';
    id += tagName;
    return id;
}

}  // namespace orvalis::editor
