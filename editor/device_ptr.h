#pragma once
// CDevicePtr: the container the tag list shows. Either a device (or sub-device) or a trap tag,
// which holds its variables as sub-items and is shown like a device. Every operation goes to
// the wrapped interface.

#include <string>
#include <string_view>

#include "store/stockroll.h"

namespace orvalis::editor {

class CDevicePtr {
  public:
    CDevicePtr() = default;
    // `identifier` is the container's full identifier, the prefix of its tags' identifiers:
    // "Switch1", "Switch1.UserDefined", "Switch1.coldStart".
    CDevicePtr(ComPtr<IDevice> device, std::string identifier);
    CDevicePtr(ComPtr<IQueryItem> trapTag, std::string identifier);

    explicit operator bool() const { return m_device || m_trap; }
    bool IsTrapTag() const { return static_cast<bool>(m_trap); }

    LONG Count() const;
    ComPtr<IQueryItem> Item(LONG index) const;  // 1-based
    ComPtr<IQueryItem> ItemByName(std::string_view name) const;
    // Null when the store refuses the name.
    ComPtr<IQueryItem> NewItem(std::string_view name) const;
    HRESULT Delete(std::string_view name) const;
    HRESULT Rename(std::string_view oldName, std::string_view newName) const;
    std::string Name() const;
    LONG IsDerived() const;
    LONG Type() const;
    ComPtr<IDevice> ParentDevice() const;
    IQueryItem* TrapTag() const { return m_trap.Get(); }
    IDevice* Device() const { return m_device.Get(); }
    const std::string& Identifier() const { return m_identifier; }
    // The full identifier of one of its tags.
    std::string TagIdentifier(std::string_view tagName) const;

    bool operator==(const CDevicePtr& o) const {
        return m_device.Get() == o.m_device.Get() && m_trap.Get() == o.m_trap.Get();
    }

  private:
    ComPtr<IDevice> m_device;
    ComPtr<IQueryItem> m_trap;
    std::string m_identifier;
};

}  // namespace orvalis::editor
