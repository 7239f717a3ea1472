/*
 * Holds the suite's devices by name in a NamedMap of CDevice objects and exposes them, with the
 * suite-wide settings, through the IDeviceFiles COM interface. The constructor fills m_settings
 * from the registry. Each get_ property reads the cached field. Each put_ property hands
 * PutSetting a registry value name and a reference to the field that name backs. The count and the
 * name lookups read m_devices, and the data directory is returned as text beside the template path
 * and help file.
 */
#pragma once
// The device collection (CDeviceFiles): every device of the data directory by name, and the
// suite-wide settings of the registry.

#include <cstddef>
#include <string>

#include "store/com_object.h"
#include "store/device.h"
#include "store/name_order.h"
#include "store/settings.h"

namespace stockroll {

// The ending of a device file's name; the temporary and spare files the file layer writes beside
// device files end differently.
constexpr std::string_view kDeviceFileExtension = ".spi";

class CDeviceFiles final : public ComObject<IDeviceFiles> {
  public:
    // Reads the settings from the registry.
    CDeviceFiles();

    HRESULT NewDevice(BSTR name, LONG lDevType, IDevice** device) override;
    HRESULT LoadFiles() override;
    // The count is the number of entries in m_devices, narrowed to LONG for the interface.
    HRESULT get_Count(LONG* pVal) override { return OutLong(static_cast<LONG>(m_devices.size()), pVal); }
    HRESULT Item(VARIANT index, IDevice** device) override;
    HRESULT Delete(BSTR name) override;
    HRESULT SaveAll() override;
    HRESULT SetScanPosition() override;
    HRESULT GetScanPosition(IDevice** device) override;
    HRESULT ItemByName(BSTR name, IDevice** device) override;
    HRESULT get_TimeOut(LONG* pVal) override { return OutLong(m_settings.timeOut, pVal); }
    HRESULT put_TimeOut(LONG newVal) override {
        // Each setter pairs the registry value name with the cached field it backs, so this
        // pairing lives only in the setters.
        return PutSetting("SNMPTimeout", m_settings.timeOut, newVal);
    }
    HRESULT get_Retries(LONG* pVal) override { return OutLong(m_settings.retries, pVal); }
    HRESULT put_Retries(LONG newVal) override {
        return PutSetting("SNMPRetries", m_settings.retries, newVal);
    }
    HRESULT get_OPCScanRate(LONG* pVal) override { return OutLong(m_settings.opcScanRate, pVal); }
    HRESULT put_OPCScanRate(LONG newVal) override {
        return PutSetting("OPCMinScanRate", m_settings.opcScanRate, newVal);
    }
    HRESULT get_SNMPDevScanRate(LONG* pVal) override { return OutLong(m_settings.devScanRate, pVal); }
    HRESULT put_SNMPDevScanRate(LONG newVal) override {
        return PutSetting("DV_DevScanRate", m_settings.devScanRate, newVal);
    }
    HRESULT get_SyncReadRate(LONG* pVal) override { return OutLong(m_settings.syncReadRate, pVal); }
    HRESULT put_SyncReadRate(LONG newVal) override {
        return PutSetting("DV_SyncRate", m_settings.syncReadRate, newVal);
    }
    HRESULT get_SyncReadFromDev(LONG* pVal) override { return OutLong(m_settings.syncReadFromDev, pVal); }
    HRESULT put_SyncReadFromDev(LONG newVal) override {
        return PutSetting("DV_SyncReadDev", m_settings.syncReadFromDev, newVal);
    }
    HRESULT get_KeepAlive(LONG* pVal) override { return OutLong(m_settings.keepAlive, pVal); }
    HRESULT put_KeepAlive(LONG newVal) override {
        // The KeepAlive property is kept under the registry value named DisableAutoShutdown.
        return PutSetting("DisableAutoShutdown", m_settings.keepAlive, newVal);
    }
    HRESULT Rename(BSTR oldName, BSTR newName) override;
    HRESULT get_TemplatePath(BSTR* pVal) override { return OutText(m_settings.templatePath, pVal); }
    HRESULT get_HelpFile(BSTR* pVal) override { return OutText(m_settings.helpFile, pVal); }
    HRESULT get_DataPath(BSTR* pVal) override { return OutText(m_strDataDir, pVal); }
    HRESULT get_DerivedDevice(IDevice** pVal) override;

  private:
    // The destructor is private, so callers cannot delete the object directly; it is reached only
    // through the virtual destructor of the ComObject base, which therefore owns its lifetime.
    ~CDeviceFiles() override = default;
    // Shared body of every put_ setter: name is the registry value, and field is the cached copy
    // that value backs.
    HRESULT PutSetting(std::string_view name, std::int32_t& field, LONG value);
    ComPtr<CDevice> MakeDevice() const;
    HRESULT DeleteDevice(const std::string& name);

    StoreSettings m_settings;
    std::string m_strDataDir;  // ends in "/"
    std::string m_strCodePage;
    NamedMap<CDevice> m_devices;
    // Starts at zero, the first position of m_devices.
    std::size_t m_scanPosition = 0;
};

}  // namespace stockroll
