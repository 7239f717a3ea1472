/*
 * Keeps one device's settings, tags and sub-devices in memory and moves them to and from its
 * device file. A file holds the device record, then one record per sub-device in slot order; each
 * record is a header of fixed text fields and a tag count, a settings block whose size depends on
 * the header's version text, and the tag list. Writing always uses the newest version, while
 * reading accepts each version in the table. Saving writes a temporary file and commits it over
 * the old one, and file failures go to the message sink. Setting the address, timeout, retries or
 * wait count also updates the heartbeat sub-device.
 */
#include "store/device.h"

#include <cstring>

#include "platform/sink/message_sink.h"
#include "store/file_io.h"

namespace stockroll {
namespace {

// Seven 32-bit settings of four bytes each: 7 × 4 = 28, the block WriteDevice always writes.
constexpr std::size_t kSettingsV403Size = 28;

struct VersionInfo {
    std::string_view text;
    std::size_t settingsSize;  // bytes of the settings block after the header
    TagRecordFormat tags;
};

// The versions that can be read; the last is the one written.
constexpr VersionInfo kVersions[] = {
    {"1.00", 16, TagRecordFormat::V100},    {"2.10", 16, TagRecordFormat::V210},
    {"3.0", 20, TagRecordFormat::Current},  {"3.1", 24, TagRecordFormat::Current},
    {"4.03", 28, TagRecordFormat::Current},
};
// Must equal the text of the last kVersions entry, whose settings size matches kSettingsV403Size.
constexpr std::string_view kWrittenVersion = "4.03";

// The version field is 20 bytes at header offset 3, and its text ends at the first zero byte or
// fills all 20. Matching is exact, so "4.3" or "4.03 " finds nothing and the record is refused.
const VersionInfo* FindVersion(const char* field) {
    const void* zero = std::memchr(field, 0, 20);
    std::string_view text(field,
                          zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : 20);
    for (const auto& v : kVersions)
        if (v.text == text)
            return &v;
    return nullptr;
}

// An empty or all-whitespace text gives an empty string, which ReportFileError replaces with its
// generic message.
std::string Trim(std::string_view text) {
    const char* ws = " \t\r\n\f\v";
    std::size_t first = text.find_first_not_of(ws);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(ws);
    return std::string(text.substr(first, last - first + 1));
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Each search resumes past the inserted text, so a replacement that contains `from` is not
    // replaced again: "ab" with "a" → "aa" gives "aab".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// A sub-device can outlive this device through references handed out by get_HeartBeat and the
// like, and its parent pointer holds no reference, so it is cleared here and get_ParentDevice then
// hands out null.
CDevice::~CDevice() {
    for (auto& sub : m_subDevices)
        if (sub)
            sub->m_pParent = nullptr;
}

// ---- Settings ----------------------------------------------------------------------------------

HRESULT CDevice::put_Device(BSTR newVal) {
    m_strDevice = BstrView(newVal);
    return S_OK;
}

HRESULT CDevice::put_Name(BSTR newVal) {
    std::string_view name = BstrView(newVal);
    // The name also names the file: one that could reach outside the data directory is refused.
    if (!IsSafeFileBaseName(name))
        return E_INVALIDARG;
    SetName(std::string(name));
    return S_OK;
}

// The file base follows the name. Nothing is checked here; put_Name checks first, and WriteNewFile
// checks the base again before writing.
void CDevice::SetName(std::string name) {
    m_strFileBase = name;
    m_strName = std::move(name);
}

HRESULT CDevice::put_IPAddress(BSTR newVal) {
    m_strIPAddress = BstrView(newVal);
    // The heartbeat sub-device follows the parent's address; until then it keeps what
    // CreateSpecialDevice or its own record gave it.
    if (CDevice* hb = SubDevice(kSlotHeartBeat))
        hb->m_strIPAddress = m_strIPAddress;
    return S_OK;
}
HRESULT CDevice::put_Description(BSTR newVal) {
    m_strDescription = BstrView(newVal);
    return S_OK;
}
HRESULT CDevice::put_ImageFile(BSTR newVal) {
    m_strImageFile = BstrView(newVal);
    return S_OK;
}
HRESULT CDevice::put_HardwareRev(BSTR newVal) {
    m_strHardwareRev = BstrView(newVal);
    return S_OK;
}
HRESULT CDevice::put_Community(BSTR newVal) {
    m_strCommunity = BstrView(newVal);
    return S_OK;
}

HRESULT CDevice::put_TimeOut(LONG newVal) {
    m_lTimeOut = newVal;
    // Timeout, retries and wait count are mirrored to the heartbeat sub-device, while MaxPollItems
    // is not.
    if (CDevice* hb = SubDevice(kSlotHeartBeat))
        hb->m_lTimeOut = newVal;
    return S_OK;
}
HRESULT CDevice::put_Retries(LONG newVal) {
    m_lRetries = newVal;
    if (CDevice* hb = SubDevice(kSlotHeartBeat))
        hb->m_lRetries = newVal;
    return S_OK;
}
HRESULT CDevice::put_MaxWaitCount(LONG newVal) {
    m_lMaxWaitCount = newVal;
    if (CDevice* hb = SubDevice(kSlotHeartBeat))
        hb->m_lMaxWaitCount = newVal;
    return S_OK;
}
HRESULT CDevice::put_MaxPollItems(LONG newVal) {
    m_lMaxPollItems = newVal;
    return S_OK;
}
HRESULT CDevice::put_EnableNetworkAnalyst(LONG newVal) {
    m_lEnableNetworkAnalyst = newVal;
    return S_OK;
}
HRESULT CDevice::put_SNMPVersion(LONG newVal) {
    m_lSNMPVersion = newVal;
    return S_OK;
}

void CDevice::SetTimings(std::int32_t value) {
    m_lTimeOut = m_lRetries = m_lMaxWaitCount = m_lMaxPollItems = value;
}

HRESULT CDevice::DeleteAll() {
    m_tags.Clear();
    return S_OK;
}

HRESULT CDevice::SetFileName(BSTR name) {
    // Only the file base changes and the name stays, so the next Save writes under the new file
    // name.
    std::string_view base = BstrView(name);
    if (!IsSafeFileBaseName(base))
        return E_INVALIDARG;
    m_strFileBase = base;
    return S_OK;
}

void CDevice::SetFilePath(std::string dataDir, std::string extension, std::string codePage) {
    // dataDir must end in "/", since FilePath joins directory, base and extension with no
    // separator.
    m_strDataDir = std::move(dataDir);
    m_strExtension = std::move(extension);
    m_strCodePage = std::move(codePage);
}

// ---- Types and sub-devices ---------------------------------------------------------------------

void CDevice::SetType(std::int32_t type) {
    m_lType = type;
    if (type != DEV_HEARTBEAT)
        return;
    struct PingTag {
        const char* name;
        const char* description;
        const char* oid;
    };
    static constexpr PingTag kPingTags[] = {
        {"comStatus", "Device status", ".1"},
        {"comTime", "Approximate round trip times in milli-seconds", ".2"},
    };
    for (const auto& t : kPingTags) {
        // An existing tag of the same name is kept, so repeated calls add no duplicate. ReadDevice
        // stores the type directly, so a loaded heartbeat device has only the tags of its file.
        if (m_tags.Find(t.name))
            continue;
        auto tag = MakeCom<QueryItem>();
        tag->SetName(t.name);
        tag->SetNumbers(DT_UNSIGNED32, ACC_READONLY);
        tag->SetDescription(t.description);
        tag->SetObjectId(t.oid);
        m_tags.Insert(t.name, std::move(tag));
    }
}

ComPtr<CDevice> CDevice::CreateSpecialDevice(std::string_view name, std::string_view description,
                                             std::int32_t type) {
    auto dev = MakeCom<CDevice>();
    dev->SetName(std::string(name));
    dev->SetTimings(0);
    dev->m_strCommunity.clear();
    // The flag is never read from a file, so these sub-devices hold equations whatever type their
    // record later gives.
    dev->m_bIsDerived = type == DEV_USERDEFINED || type == DEV_NETWORKANALYST;
    dev->SetType(type);
    dev->m_strDescription = description;
    dev->m_strIPAddress = "999.999.999.999";
    // A plain pointer: the parent owns its sub-devices through m_subDevices, and a counted
    // reference back would keep both alive.
    dev->m_pParent = this;
    return dev;
}

void CDevice::CreateSubDevices() {
    // Types in slot order, so Serialize and Deserialize agree on which record belongs to which
    // sub-device.
    static constexpr std::int32_t kTypes[kSlotCount] = {DEV_USERDEFINED, DEV_NETWORKANALYST, DEV_HEARTBEAT,
                                                        DEV_NOTIFICATION};
    for (int slot = 0; slot < kSlotCount; ++slot) {
        auto& sub = m_subDevices[static_cast<std::size_t>(slot)];
        // A replaced sub-device may still be held elsewhere, so it is detached first and no longer
        // names this device as parent.
        if (sub)
            sub->m_pParent = nullptr;
        sub = CreateSpecialDevice(SubDeviceName(kTypes[slot]), SubDeviceDescription(kTypes[slot]),
                                  kTypes[slot]);
    }
}

// ---- Device records ----------------------------------------------------------------------------

void CDevice::WriteDevice(FileWriter& file) const {
    const std::string& cp = file.CodePage();
    char* block = file.Extend(kDeviceHeaderSize + kSettingsV403Size);
    // ReadDevice also needs byte 2 to be zero and the version text to end at a zero byte or fill
    // its field; neither is written here.
    block[0] = 'Z';
    block[1] = 'Q';
    std::memcpy(block + 3, kWrittenVersion.data(), kWrittenVersion.size());
    const std::string* texts[] = {&m_strDevice,    &m_strName,      &m_strIPAddress,  &m_strDescription,
                                  &m_strCommunity, &m_strImageFile, &m_strHardwareRev};
    // Seven 256-byte text fields from offset 24: 24 + 7 × 256 = 1816, where the tag count follows.
    // The order must match ReadDevice's.
    for (std::size_t i = 0; i < std::size(texts); ++i)
        PutTextField(block + 24 + 256 * i, kTextField, *texts[i], cp);
    PutInt(block + 1816, static_cast<std::int32_t>(m_tags.size()));
    const std::int32_t settings[] = {
        m_lTimeOut, m_lRetries,    m_lMaxWaitCount, m_lMaxPollItems, m_lEnableNetworkAnalyst,
        m_lType,    m_lSNMPVersion};
    // Same order as ReadDevice reads them; type is at offset 20, which only 3.1 and later read.
    for (std::size_t i = 0; i < std::size(settings); ++i)
        PutInt(block + kDeviceHeaderSize + 4 * i, settings[i]);
    for (const auto& tag : m_tags)
        tag.object->WriteTag(file);
}

HRESULT CDevice::ReadDevice(FileReader& file) {
    // Cleared first, so a record that fails leaves the device with no tags.
    m_tags.Clear();
    const char* header = file.Take(kDeviceHeaderSize);
    if (!header)
        return S_FALSE;
    const std::string& cp = file.CodePage();
    std::string* texts[] = {&m_strDevice,    &m_strName,      &m_strIPAddress,  &m_strDescription,
                            &m_strCommunity, &m_strImageFile, &m_strHardwareRev};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = GetTextField(header + 24 + 256 * i, kTextField, cp);
    // Reset because versions before 3.0 lack the first and those before 4.03 the second. m_lType
    // is not reset, so a short record keeps the type the device already had, such as a
    // sub-device's type from CreateSpecialDevice.
    m_lEnableNetworkAnalyst = 0;
    m_lSNMPVersion = 0;

    if (header[0] != 'Z' || header[1] != 'Q' || header[2] != '\0')
        return S_FALSE;
    const VersionInfo* version = FindVersion(header + 3);
    if (!version)
        return S_FALSE;
    const std::int32_t tagCount = GetInt(header + 1816);

    // Example: "3.0" takes 20 bytes, giving the four timings and EnableNetworkAnalyst; type and
    // SNMP version stay as above.
    const char* settings = file.Take(version->settingsSize);
    if (!settings)
        return S_FALSE;
    m_lTimeOut = GetInt(settings);
    m_lRetries = GetInt(settings + 4);
    m_lMaxWaitCount = GetInt(settings + 8);
    m_lMaxPollItems = GetInt(settings + 12);
    if (version->settingsSize >= 20)
        m_lEnableNetworkAnalyst = GetInt(settings + 16);
    if (version->settingsSize >= 24)
        m_lType = GetInt(settings + 20);
    if (version->settingsSize >= 28)
        m_lSNMPVersion = GetInt(settings + 24);

    // Only a top-level device owns sub-devices, so a file never nests deeper than one level.
    if (m_lType == DEV_STANDARD && !m_pParent)
        CreateSubDevices();

    // Read in the layout of this record's version; the sub-device records come only after these
    // tags.
    if (!QueryItem::ReadTagList(file, tagCount, version->tags, m_tags, 0))
        return S_FALSE;
    // Done after the tags are read, since the type that HoldsEquations checks has just been read
    // from the settings.
    if (HoldsEquations())
        for (const auto& tag : m_tags)
            tag.object->MarkEquation();
    return S_OK;
}

std::string CDevice::Serialize(const std::string& codePage) const {
    FileWriter file(codePage);
    WriteDevice(file);
    // One record per existing sub-device, in slot order, which Deserialize follows.
    for (const auto& sub : m_subDevices)
        if (sub)
            sub->WriteDevice(file);
    return file.Data();
}

HRESULT CDevice::Deserialize(FileReader& file) {
    HRESULT hr = ReadDevice(file);
    // Stops at the first record that is not valid, and skips a slot without a sub-device. If the
    // data ends early, the remaining sub-devices stay as CreateSubDevices made them and the result
    // is still S_OK.
    for (int slot = 0; slot < kSlotCount && hr == S_OK; ++slot) {
        CDevice* sub = SubDevice(slot);
        if (!sub || file.AtEnd())
            continue;
        hr = sub->ReadDevice(file);
        // A heartbeat record under the legacy name only gets the current name.
        if (slot == kSlotHeartBeat && sub->m_strName == kLegacyHeartBeatName) {
            sub->m_strName = SubDeviceName(DEV_HEARTBEAT);
        } else if (slot == kSlotEvents && sub->m_strName == kLegacyEventsName) {
            std::string events(SubDeviceName(DEV_NOTIFICATION));
            sub->m_strName = events;
            // The tags keep the keys they were read with until the file is written and read again.
            for (const auto& tag : sub->m_tags) {
                std::string name = tag.object->Name();
                // Every occurrence of the legacy name in each tag name is replaced, and each
                // description is overwritten.
                ReplaceAll(name, kLegacyEventsName, events);
                tag.object->SetName(std::move(name));
                tag.object->SetDescription("Events and Notifications");
            }
        }
    }
    return hr;
}

// ---- Files -------------------------------------------------------------------------------------

void CDevice::ReportFileError(std::string_view reason, bool saving) const {
    std::string text = Trim(reason);
    if (text.empty())
        text = std::string(saving ? "Failed to save to File '" : "Failed to load from File '") + FilePath() +
               "'.";
    orvalis::sink::Report(text, "Stockroll", orvalis::sink::Severity::Info);
}

bool CDevice::WriteNewFile(bool flush, TempFile* out) const {
    // Checked again because SetFileBaseName and SetName store a base without checking; an unsafe
    // base writes nothing and reports the generic save failure.
    if (!IsSafeFileBaseName(m_strFileBase)) {
        ReportFileError({}, true);
        return false;
    }
    std::string error;
    // Save passes flush as true, while SaveAll passes false and flushes all files at once. The old
    // file stays until CommitNewFile.
    if (!WriteTempFile(FilePath(), Serialize(m_strCodePage), flush, out, &error)) {
        ReportFileError(FilePath() + ": " + error, true);
        return false;
    }
    return true;
}

HRESULT CDevice::CommitNewFile(const TempFile& file) const {
    std::string error;
    if (!CommitTempFile(file, &error)) {
        ReportFileError(FilePath() + ": " + error, true);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CDevice::Save() {
    TempFile file;
    if (!WriteNewFile(true, &file))
        return E_FAIL;
    HRESULT hr = CommitNewFile(file);
    // The folder is synced only after a successful commit.
    if (SUCCEEDED(hr))
        SyncFolder(FolderOf(file.path));
    return hr;
}

HRESULT CDevice::Load() {
    std::string data, error;
    // A missing or unreadable file gives S_FALSE, the same as a record that is not valid.
    if (!ReadWholeFile(FilePath(), &data, &error)) {
        ReportFileError(FilePath() + ": " + error, false);
        return S_FALSE;
    }
    FileReader file(std::move(data), m_strCodePage);
    return Deserialize(file);
}

}  // namespace stockroll
