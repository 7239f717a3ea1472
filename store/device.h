#pragma once
// A device (CDevice): its settings, tags and sub-devices, and its device file.

#include <array>
#include <cstdint>
#include <string>

#include "store/com_object.h"
#include "store/file_io.h"
#include "store/name_order.h"
#include "store/query_item.h"

namespace stockroll {

// The sub-device slots, in file order.
enum SubDeviceSlot { kSlotUserDefined, kSlotNetworkAnalyst, kSlotHeartBeat, kSlotEvents, kSlotCount };

class CDevice final : public ComObject<IDevice> {
  public:
    CDevice() = default;

    HRESULT get_Device(BSTR* pVal) override { return OutText(m_strDevice, pVal); }
    HRESULT put_Device(BSTR newVal) override;
    HRESULT get_Name(BSTR* pVal) override { return OutText(m_strName, pVal); }
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_IPAddress(BSTR* pVal) override { return OutText(m_strIPAddress, pVal); }
    HRESULT put_IPAddress(BSTR newVal) override;
    HRESULT get_Description(BSTR* pVal) override { return OutText(m_strDescription, pVal); }
    HRESULT put_Description(BSTR newVal) override;
    HRESULT get_ImageFile(BSTR* pVal) override { return OutText(m_strImageFile, pVal); }
    HRESULT put_ImageFile(BSTR newVal) override;
    HRESULT get_HardwareRev(BSTR* pVal) override { return OutText(m_strHardwareRev, pVal); }
    HRESULT put_HardwareRev(BSTR newVal) override;
    HRESULT get_Community(BSTR* pVal) override { return OutText(m_strCommunity, pVal); }
    HRESULT put_Community(BSTR newVal) override;
    HRESULT NewItem(BSTR name, IQueryItem** item) override {
        return NewTagIn(m_tags, name, item, HoldsEquations());
    }
    HRESULT get_Count(LONG* pVal) override { return OutLong(static_cast<LONG>(m_tags.size()), pVal); }
    HRESULT Save() override;
    HRESULT Load() override;
    HRESULT Delete(BSTR name) override { return DeleteTagIn(m_tags, name); }
    HRESULT DeleteAll() override;
    HRESULT SetFileName(BSTR name) override;
    HRESULT Item(VARIANT index, IQueryItem** item) override { return TagAt(m_tags, index, item); }
    HRESULT ItemByName(BSTR name, IQueryItem** item) override { return TagByName(m_tags, name, item); }
    HRESULT Rename(BSTR oldName, BSTR newName) override { return RenameTagIn(m_tags, oldName, newName); }
    HRESULT get_IsDerived(LONG* pVal) override { return OutLong(m_bIsDerived ? 1 : 0, pVal); }
    HRESULT get_TimeOut(LONG* pVal) override { return OutLong(m_lTimeOut, pVal); }
    HRESULT put_TimeOut(LONG newVal) override;
    HRESULT get_Retries(LONG* pVal) override { return OutLong(m_lRetries, pVal); }
    HRESULT put_Retries(LONG newVal) override;
    HRESULT get_MaxWaitCount(LONG* pVal) override { return OutLong(m_lMaxWaitCount, pVal); }
    HRESULT put_MaxWaitCount(LONG newVal) override;
    HRESULT get_MaxPollItems(LONG* pVal) override { return OutLong(m_lMaxPollItems, pVal); }
    HRESULT put_MaxPollItems(LONG newVal) override;
    HRESULT get_CanExpand(LONG* pVal) override { return OutLong(AnyHasChildren(m_tags) ? 1 : 0, pVal); }
    HRESULT get_DeviceDerived(IDevice** pVal) override {
        return OutInterface<IDevice>(SubDevice(kSlotUserDefined), pVal);
    }
    HRESULT get_NetworkAnalyst(IDevice** pVal) override {
        return OutInterface<IDevice>(SubDevice(kSlotNetworkAnalyst), pVal);
    }
    HRESULT get_HeartBeat(IDevice** pVal) override {
        return OutInterface<IDevice>(SubDevice(kSlotHeartBeat), pVal);
    }
    HRESULT get_Notification(IDevice** pVal) override {
        return OutInterface<IDevice>(SubDevice(kSlotEvents), pVal);
    }
    HRESULT get_ParentDevice(IDevice** pVal) override { return OutInterface<IDevice>(m_pParent, pVal); }
    HRESULT get_Type(LONG* pVal) override { return OutLong(m_lType, pVal); }
    HRESULT get_EnableNetworkAnalyst(LONG* pVal) override { return OutLong(m_lEnableNetworkAnalyst, pVal); }
    HRESULT put_EnableNetworkAnalyst(LONG newVal) override;
    HRESULT get_SNMPVersion(LONG* pVal) override { return OutLong(m_lSNMPVersion, pVal); }
    HRESULT put_SNMPVersion(LONG newVal) override;

    // Where the device file lies: data directory (ending in "/"), extension, and the code page
    // of its texts (empty: the configured one).
    void SetFilePath(std::string dataDir, std::string extension, std::string codePage);
    void SetFileBaseName(std::string name) { m_strFileBase = std::move(name); }
    std::string FilePath() const { return m_strDataDir + m_strFileBase + m_strExtension; }
    const std::string& Name() const { return m_strName; }
    void SetName(std::string name);
    // Stores the type; a heartbeat device gets its two ping tags.
    void SetType(std::int32_t type);
    void SetTimings(std::int32_t value);
    // The four sub-devices of a standard device, made afresh.
    void CreateSubDevices();
    CDevice* SubDevice(int slot) const { return m_subDevices[static_cast<std::size_t>(slot)].Get(); }
    // A device of derived tags (the UserDefined and NetworkAnalyst sub-devices, or a top-level
    // device of those types): its tags' ObjectIds are equations.
    bool HoldsEquations() const {
        return m_bIsDerived || m_lType == DEV_USERDEFINED || m_lType == DEV_NETWORKANALYST;
    }

    // One device record. ReadDevice answers S_FALSE for a record that is not valid.
    void WriteDevice(FileWriter& file) const;
    HRESULT ReadDevice(FileReader& file);
    // The whole file: the device record and its sub-device records.
    std::string Serialize(const std::string& codePage) const;
    HRESULT Deserialize(FileReader& file);
    // Save in two steps, so that a collection can flush many files at once: the new file is
    // written beside the old one, then renamed over it. Both report their failures.
    bool WriteNewFile(bool flush, TempFile* out) const;
    HRESULT CommitNewFile(const TempFile& file) const;
    void ReportFileError(std::string_view reason, bool saving) const;

  private:
    ~CDevice() override;
    ComPtr<CDevice> CreateSpecialDevice(std::string_view name, std::string_view description,
                                        std::int32_t type);

    std::string m_strDevice;
    std::string m_strName;
    std::string m_strIPAddress;
    std::string m_strDescription;
    std::string m_strCommunity;
    std::string m_strImageFile;
    std::string m_strHardwareRev;
    std::int32_t m_lTimeOut = 0;
    std::int32_t m_lRetries = 0;
    std::int32_t m_lMaxWaitCount = 0;
    std::int32_t m_lMaxPollItems = 0;
    std::int32_t m_lEnableNetworkAnalyst = 0;
    std::int32_t m_lType = DEV_STANDARD;
    std::int32_t m_lSNMPVersion = 0;
    bool m_bIsDerived = false;
    std::array<ComPtr<CDevice>, kSlotCount> m_subDevices;
    CDevice* m_pParent = nullptr;  // the owner of a sub-device; holds no reference
    std::string m_strDataDir;
    std::string m_strExtension;
    std::string m_strFileBase;
    std::string m_strCodePage;
    NamedMap<QueryItem> m_tags;
};

}  // namespace stockroll
