#pragma once
// A temporary folder for an editor benchmark: registry hives and a data folder of its own, the
// components registered from their build folders and a store created by ProgID. Removed when done.

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::bench {

class StoreWorkspace {
  public:
    StoreWorkspace(const char* name, std::initializer_list<const char*> libraries)
        : m_hives(name), root(m_hives.Dir()) {
        std::filesystem::create_directories(root / "data");
        registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1")
            ->SetString("Datapath", (root / "data").string());
        for (const char* library : libraries)
            if (RegisterLibrary(library) != S_OK)
                throw std::runtime_error(std::string("cannot register ") + library);
        CLSID clsid{};
        if (CLSIDFromProgID("Stockroll.DeviceFiles", &clsid) != S_OK ||
            CoCreateInstance(clsid, IID_IDeviceFiles, &store) != S_OK)
            throw std::runtime_error("cannot create the store");
    }
    ~StoreWorkspace() { store.Reset(); }  // the store lets go of its files before they go
    StoreWorkspace(const StoreWorkspace&) = delete;
    StoreWorkspace& operator=(const StoreWorkspace&) = delete;

  private:
    testing::TempHives m_hives;  // made first, removed last

  public:
    const std::filesystem::path root;
    ComPtr<IDeviceFiles> store;
};

}  // namespace orvalis::bench
