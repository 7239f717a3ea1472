// Loads arbitrary bytes as a device file, the way LoadFiles reads every file of the data folder.

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/device.h"
#include "store/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto device = stockroll::MakeCom<stockroll::CDevice>();
    stockroll::FileReader file(std::string(reinterpret_cast<const char*>(data), size), "WINDOWS-1252");
    if (device->Deserialize(file) == S_OK) {
        // What loaded must write out again.
        std::string again = device->Serialize("WINDOWS-1252");
        if (again.size() < stockroll::kDeviceHeaderSize)
            __builtin_trap();
    }
    return 0;
}
