#include "store/device_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/codepage/codepage.h"
#include "store/file_io.h"

namespace stockroll {
namespace {

bool EndsWithNoCase(const std::string& name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           ::strncasecmp(name.c_str() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// The names of the device files of a folder, matched like the platform's "*.spi" search (without
// regard to case), in a fixed order (by name, without regard to case) so that loads repeat.
std::vector<std::string> FindDeviceFiles(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (!EndsWithNoCase(name, kDeviceFileExtension))
            continue;
        struct stat st {};
        if (::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = ::strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

}  // namespace

CDeviceFiles::CDeviceFiles()
    : m_settings(ReadStoreSettings()),
      m_strDataDir(m_settings.dataPath + "/"),
      m_strCodePage(orvalis::codepage::AnsiCodePage()) {}

HRESULT CDeviceFiles::PutSetting(std::string_view name, std::int32_t& field, LONG value) {
    field = value;
    WriteStoreSetting(name, value);
    return S_OK;
}

ComPtr<CDevice> CDeviceFiles::MakeDevice() const {
    auto dev = MakeCom<CDevice>();
    dev->SetFilePath(m_strDataDir, std::string(kDeviceFileExtension), m_strCodePage);
    return dev;
}

HRESULT CDeviceFiles::NewDevice(BSTR name, LONG lDevType, IDevice** device) {
    if (!device)
        return E_POINTER;
    *device = nullptr;
    std::string key(BstrView(name));
    // A name that could place the device file outside the data directory is refused.
    if (m_devices.Find(key) || !IsSafeFileBaseName(key))
        return S_FALSE;
    auto dev = MakeDevice();
    dev->SetName(key);
    if (lDevType == DEV_HEARTBEAT) {
        dev->SetType(DEV_HEARTBEAT);
    } else {
        dev->CreateSubDevices();
    }
    m_devices.Insert(std::move(key), dev);
    return OutInterface<IDevice>(dev.Get(), device);
}

HRESULT CDeviceFiles::LoadFiles() {
    for (const std::string& file : FindDeviceFiles(m_strDataDir)) {
        std::size_t dot = file.rfind('.');
        if (file.compare(dot, std::string::npos, kDeviceFileExtension) != 0)
            continue;
        auto dev = MakeDevice();
        dev->SetFileBaseName(file.substr(0, dot));
        if (dev->Load() != S_OK)
            continue;
        // The name inside the file counts, not the file's; it must still be a plain file name,
        // since Delete and Rename build file paths from it.
        const std::string& name = dev->Name();
        if (!IsSafeFileBaseName(name))
            continue;
        m_devices.Insert(name, dev);
    }
    return S_OK;
}

HRESULT CDeviceFiles::Item(VARIANT index, IDevice** device) {
    if (!device)
        return E_POINTER;
    *device = nullptr;
    LONG i = 0;
    HRESULT hr = IndexFromVariant(index, &i);
    if (FAILED(hr))
        return hr;
    if (m_devices.empty() || (i > 0 && static_cast<std::size_t>(i) > m_devices.size()))
        return S_FALSE;
    return OutInterface<IDevice>(m_devices.At(i > 0 ? static_cast<std::size_t>(i) - 1 : 0), device);
}

HRESULT CDeviceFiles::ItemByName(BSTR name, IDevice** device) {
    if (!device)
        return E_POINTER;
    *device = nullptr;
    CDevice* dev = m_devices.Find(std::string(BstrView(name)));
    if (!dev)
        return S_FALSE;
    return OutInterface<IDevice>(dev, device);
}

HRESULT CDeviceFiles::Delete(BSTR name) {
    return DeleteDevice(std::string(BstrView(name)));
}

HRESULT CDeviceFiles::DeleteDevice(const std::string& name) {
    if (!m_devices.Erase(name))
        return S_FALSE;
    if (IsSafeFileBaseName(name))
        RemoveFileAndSpare(m_strDataDir + name + std::string(kDeviceFileExtension));
    return S_OK;
}

HRESULT CDeviceFiles::SaveAll() {
    // Every device is saved as by Save, but the new files are forced to disk with one flush of
    // the file system instead of one per file, before any of them replaces its old file.
    struct Pending {
        ComPtr<CDevice> device;
        TempFile file;
    };
    std::vector<Pending> pending;
    pending.reserve(m_devices.size());
    for (const auto& e : m_devices) {
        Pending p{e.object, {}};
        if (p.device->WriteNewFile(false, &p.file))
            pending.push_back(std::move(p));
    }
    if (pending.empty())
        return S_OK;
    const bool synced = SyncFileSystem(m_strDataDir);
    std::set<std::string> folders;
    for (const auto& p : pending) {
        std::string error;
        if (!synced && !FlushTempFile(p.file, &error)) {
            DiscardTempFile(p.file);
            p.device->ReportFileError(p.file.path + ": " + error, true);
            continue;
        }
        if (SUCCEEDED(p.device->CommitNewFile(p.file)))
            folders.insert(FolderOf(p.file.path));
    }
    for (const auto& folder : folders)
        SyncFolder(folder);
    return S_OK;
}

HRESULT CDeviceFiles::SetScanPosition() {
    m_scanPosition = 0;
    return S_OK;
}

HRESULT CDeviceFiles::GetScanPosition(IDevice** device) {
    if (!device)
        return E_POINTER;
    if (m_scanPosition >= m_devices.size())
        return S_FALSE;
    return OutInterface<IDevice>(m_devices.At(m_scanPosition), device);
}

HRESULT CDeviceFiles::Rename(BSTR oldName, BSTR newName) {
    std::string from(BstrView(oldName)), to(BstrView(newName));
    if (m_devices.Find(to) || !IsSafeFileBaseName(to))
        return E_HANDLE;
    ComPtr<CDevice> dev(m_devices.Find(from));
    if (!dev)
        return E_HANDLE;
    dev->SetName(to);
    m_devices.Insert(to, dev);
    // Removes the old entry and the old file; the file under the new name comes with the next Save.
    m_devices.Erase(from);
    if (IsSafeFileBaseName(from))
        RemoveFileAndSpare(m_strDataDir + from + std::string(kDeviceFileExtension));
    return S_OK;
}

HRESULT CDeviceFiles::get_DerivedDevice(IDevice** pVal) {
    Bstr name("UserDefined");
    return ItemByName(name, pVal);
}

}  // namespace stockroll
