// Imports arbitrary bytes as a point file into a device of the real store, over a file in a
// temporary folder. No crash, no hang, no more tags than the file has lines; and whatever imported
// without a tag the export reports as lossy must export, import and export again to the same text.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "editor/pointfile/point_export.h"
#include "editor/pointfile/point_import.h"
#include "platform/registry/registry.h"
#include "store/device_files.h"
#include "store/settings.h"

namespace {

using namespace orvalis::pointfile;

constexpr const char* kCodePage = "WINDOWS-1252";

// One temporary folder for the whole run: registry hives, data folder, the input file.
struct Folder {
    std::string root;
    std::string file;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pointfile-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            abort();
        root = pattern;
        ::setenv("ORVALIS_MACHINE_HIVE", root.c_str(), 1);
        ::setenv("ORVALIS_USER_HIVE", root.c_str(), 1);
        ::setenv("ORVALIS_CLASSES_HIVE", root.c_str(), 1);
        std::filesystem::create_directories(root + "/data");
        auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, stockroll::SettingsKeyPath());
        if (key)
            key->SetString("Datapath", root + "/data");
        file = root + "/input.csv";
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

int CountTags(IDevice* device) {
    LONG count = 0;
    device->get_Count(&count);
    int n = count;
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag;
        device->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
        LONG children = 0;
        tag->get_Count(&children);
        n += children;
    }
    ComPtr<IDevice> derived;
    device->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
    return derived ? n + CountTags(derived.Get()) : n;
}

std::string Export(IDevice* device, ExportPlan* plan) {
    if (CollectExport(device, kCodePage, plan) != S_OK)
        __builtin_trap();
    std::tm date{};
    return RenderExport(*plan, date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    static auto store = stockroll::MakeCom<stockroll::CDeviceFiles>();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        FILE* f = std::fopen(folder.file.c_str(), "wb");
        if (!f)
            abort();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ComPtr<IDevice> device;
    if (store->NewDevice(Bstr("Fuzz"), DEV_STANDARD, device.ReleaseAndGetAddressOf()) != S_OK)
        __builtin_trap();
    ImportResult result = ImportPointFile(device.Get(), folder.file, {}, kCodePage);
    if (result.status == ImportStatus::StoreFailed || result.status == ImportStatus::CannotOpen)
        __builtin_trap();
    // Every tag comes from a line of its own, and the first line is the kind line.
    auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    int tags = CountTags(device.Get());
    if (tags != result.created || tags > std::max(lines - 1, 0))
        __builtin_trap();

    ExportPlan plan;
    std::string first = Export(device.Get(), &plan);
    if (plan.lossy.empty()) {
        ComPtr<IDevice> copy;
        if (store->NewDevice(Bstr("Copy"), DEV_STANDARD, copy.ReleaseAndGetAddressOf()) != S_OK)
            __builtin_trap();
        if (ImportPointText(copy.Get(), first).status != ImportStatus::Imported)
            __builtin_trap();
        ExportPlan again;
        if (Export(copy.Get(), &again) != first)
            __builtin_trap();
        store->Delete(Bstr("Copy"));
    }
    store->Delete(Bstr("Fuzz"));
    return 0;
}
