// pollwatch: runs the polling engine component on a configuration of the store and shows the live
// values of every tag with their error codes until Ctrl-C. With --create it first writes the demo
// configuration (device files made by the store) into the data folder.
//
// pollwatch --store LIB --engine LIB --data DIR [--address A.B.C.D] [--create A.B.C.D] [--seconds N]

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/grainmill.h"
#include "engine/engine_settings.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "store/enums.h"
#include "store/stockroll.h"

namespace {

// Set by the signal handler and read by the polling loop in main.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// Handed to the engine as its error handler; every engine message goes to stderr.
void ShowMessage(const char* text) {
    std::fprintf(stderr, "engine: %s\n", text);
}

// A null BSTR gives an empty string; SysStringLen gives the length, so the copy does not depend on
// a terminating null.
std::string Text(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

// id is "Device.Item", the form the engine's tags use; oid is the item's object identifier.
struct Tag {
    std::string id;
    std::string oid;
};

// The defaults stand until ReadConfiguration copies the store's values over them.
struct Device {
    std::string name;
    std::string address;
    std::string community;
    LONG timeout = 1000;
    LONG retries = 1;
    LONG maxWaitCount = 1;
    LONG maxPollItems = 10;
    LONG version = 1;
    std::vector<Tag> tags;
};

// The demo device: a few values every net-snmp agent serves.
bool CreateDemo(IDeviceFiles& files, const std::string& address) {
    ComPtr<IDevice> device;
    if (FAILED(files.NewDevice(Bstr("Demo"), DEV_STANDARD, device.ReleaseAndGetAddressOf())) || !device) {
        return false;
    }
    device->put_IPAddress(Bstr(address));
    // The agent's read-write community: the system group's texts are written through it.
    device->put_Community(Bstr("private"));
    device->put_Description(Bstr("The agent started by run.sh"));
    device->put_TimeOut(1000);
    device->put_Retries(1);
    device->put_MaxPollItems(10);
    device->put_SNMPVersion(1);
    // Each with the type and access the MIB gives it.
    struct Point {
        const char* name;
        const char* oid;
        LONG dataType;
        LONG access;
    };
    const Point points[] = {
        {"sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READWRITE},
        {"sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READONLY},
        {"sysLocation", ".1.3.6.1.2.1.1.6.0", DT_OCTETSTRING, ACC_READWRITE},
        {"sysContact", ".1.3.6.1.2.1.1.4.0", DT_OCTETSTRING, ACC_READWRITE},
        {"ifInOctets1", ".1.3.6.1.2.1.2.2.1.10.1", DT_COUNTER32, ACC_READONLY},
        {"ifOutOctets1", ".1.3.6.1.2.1.2.2.1.16.1", DT_COUNTER32, ACC_READONLY},
        {"noSuchThing", ".1.3.6.1.2.1.1.99.0", DT_INTEGER32, ACC_READONLY},
    };
    for (const Point& point : points) {
        ComPtr<IQueryItem> item;
        if (SUCCEEDED(device->NewItem(Bstr(point.name), item.ReleaseAndGetAddressOf())) && item) {
            item->put_ObjectId(Bstr(point.oid));
            item->put_DataType(point.dataType);
            item->put_AccessType(point.access);
        }
    }
    return SUCCEEDED(files.SaveAll());
}

// Loads every device file and copies each device's settings and items; an index the store cannot
// return is skipped.
std::vector<Device> ReadConfiguration(IDeviceFiles& files) {
    std::vector<Device> devices;
    files.LoadFiles();
    LONG count = 0;
    files.get_Count(&count);
    // Device and item indexes start at 1 and are passed as VT_I4 variants.
    for (LONG i = 1; i <= count; ++i) {
        Variant index;
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDevice> source;
        if (FAILED(files.Item(index, source.ReleaseAndGetAddressOf())) || !source) {
            continue;
        }
        source->Load();
        Device device;
        // One BSTR is reused for every getter, each result freed as soon as it is copied.
        BSTR text = nullptr;
        source->get_Name(&text);
        device.name = Text(text);
        SysFreeString(text);
        source->get_IPAddress(&text);
        device.address = Text(text);
        SysFreeString(text);
        source->get_Community(&text);
        // An empty community becomes "public".
        device.community = Text(text).empty() ? "public" : Text(text);
        SysFreeString(text);
        source->get_TimeOut(&device.timeout);
        source->get_Retries(&device.retries);
        source->get_MaxWaitCount(&device.maxWaitCount);
        source->get_MaxPollItems(&device.maxPollItems);
        source->get_SNMPVersion(&device.version);
        LONG points = 0;
        source->get_Count(&points);
        for (LONG p = 1; p <= points; ++p) {
            Variant at;
            at.vt = VT_I4;
            at.lVal = p;
            ComPtr<IQueryItem> item;
            if (FAILED(source->Item(at, item.ReleaseAndGetAddressOf())) || !item) {
                continue;
            }
            Tag tag;
            item->get_Name(&text);
            // For example, device Demo and item sysName give "Demo.sysName".
            tag.id = device.name + "." + Text(text);
            SysFreeString(text);
            item->get_ObjectId(&text);
            tag.oid = Text(text);
            SysFreeString(text);
            device.tags.push_back(std::move(tag));
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

// Renders a value as text with the invariant locale, so numbers print the same everywhere.
std::string ValueText(const VARIANT& value) {
    std::string text;
    VariantToText(value, &text, LOCALE_INVARIANT);
    return text;
}

// Returns 2, the exit code for bad arguments.
int Usage() {
    std::fprintf(
        stderr,
        "usage: pollwatch --store LIB --engine LIB --data DIR [--address A.B.C.D] [--create A.B.C.D] "
        "[--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string storeLibrary;
    std::string engineLibrary;
    std::string data;
    std::string address;
    std::string create;
    long seconds = 0;
    // Options come in pairs; a lone last argument is ignored, and an unknown option stops with the
    // usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--store") {
            storeLibrary = value;
        } else if (option == "--engine") {
            engineLibrary = value;
        } else if (option == "--data") {
            data = value;
        } else if (option == "--address") {
            address = value;
        } else if (option == "--create") {
            create = value;
        } else if (option == "--seconds") {
            // Text that is not a number gives 0, which means run until a signal.
            seconds = std::strtol(value.c_str(), nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (storeLibrary.empty() || engineLibrary.empty() || data.empty()) {
        return Usage();
    }
    // Ctrl-C and SIGTERM only set the flag, so the loop ends and the engine is released normally.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // The store finds its device files through the engine key's "Datapath".
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, orvalis::engine::kEngineKey);
    // The path is made absolute so it does not depend on the working directory of whoever reads
    // it.
    if (!key || key->SetString("Datapath", std::filesystem::absolute(data).string()) != ERROR_SUCCESS) {
        std::fprintf(stderr, "pollwatch: cannot write the settings (registry hive not writable)\n");
        return 1;
    }
    // The store must be registered for CLSID_DeviceFiles, and the engine for its ProgID lookup
    // further down.
    if (RegisterLibrary(storeLibrary) != S_OK || RegisterLibrary(engineLibrary) != S_OK) {
        std::fprintf(stderr, "pollwatch: cannot register %s or %s\n", storeLibrary.c_str(),
                     engineLibrary.c_str());
        return 1;
    }
    std::vector<Device> devices;
    {
        ComPtr<IDeviceFiles> files;
        if (FAILED(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files))) {
            std::fprintf(stderr, "pollwatch: the configuration store cannot be created\n");
            return 1;
        }
        // The demo is written before reading, so it is among the devices read.
        if (!create.empty() && !CreateDemo(*files.Get(), create)) {
            std::fprintf(stderr, "pollwatch: cannot write the demo configuration into %s\n", data.c_str());
            return 1;
        }
        devices = ReadConfiguration(*files.Get());
    }
    if (devices.empty()) {
        std::fprintf(stderr, "pollwatch: no devices in %s\n", data.c_str());
        return 1;
    }

    CLSID clsid{};
    ComPtr<IUpdateItems> engine;
    // The engine's CLSID is looked up from its ProgID, then the component is created through it.
    if (CLSIDFromProgID("Grainmill.UpdateItems", &clsid) != S_OK ||
        FAILED(CoCreateInstance(clsid, IID_IUpdateItems, &engine))) {
        std::fprintf(stderr, "pollwatch: the engine component cannot be created\n");
        return 1;
    }
    // The handler's address is passed as an integer.
    engine->SetErrorHandler(reinterpret_cast<std::intptr_t>(&ShowMessage));
    for (Device& device : devices) {
        // --address points every device at the same agent, and their tags are registered under
        // that address too.
        if (!address.empty()) {
            device.address = address;
        }
        // The device is added before its tags, which are registered under the same address.
        engine->AddDevice(Bstr(device.address), device.timeout, device.retries, device.maxWaitCount,
                          device.maxPollItems, Bstr(device.name), device.version, Bstr(device.community));
        for (const Tag& tag : device.tags) {
            // Each tag is an SNMP item with index 0, the device's community and an empty
            // enterprise.
            engine->AddItem(DV_SNMP, Bstr(device.address), Bstr(tag.id), Bstr(tag.oid), 0,
                            Bstr(device.community), Bstr(""), DV_NULL, 1);
        }
        std::printf("Polling %s at %s: %zu tags\n", device.name.c_str(), device.address.c_str(),
                    device.tags.size());
    }
    std::fflush(stdout);

    const auto started = std::chrono::steady_clock::now();
    while (g_stop == 0) {
        // The flag is checked again after the sleep, so a signal during it prints no further
        // round.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (g_stop != 0) {
            break;
        }
        char clock[16];
        const std::time_t now = std::time(nullptr);
        // "HH:MM:SS" needs 9 bytes with its terminator, within the 16 of clock.
        std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
        std::printf("--- %s\n", clock);
        for (const Device& device : devices) {
            for (const Tag& tag : device.tags) {
                Variant value;
                LONG error = 0;
                VARIANT_BOOL changed = VARIANT_FALSE;
                // A result other than S_OK is shown as a device not responding; changed marks an
                // error code that differs from the last one.
                const HRESULT hr = engine->GetValue(Bstr(tag.id), DV_SNMP, DV_NULL, &value, &error, &changed);
                std::printf("  %-24s error %-3d %s%s\n", tag.id.c_str(), int(error),
                            hr == S_OK ? ValueText(value).c_str() : "(device not responding)",
                            changed != VARIANT_FALSE ? "  [error changed]" : "");
            }
        }
        std::fflush(stdout);
        // Checked after each round: with --seconds 5, rounds at about 2, 4 and 6 s, so it stops
        // after the third.
        if (seconds > 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(seconds)) {
            break;
        }
    }
    // The engine is released first so that CoFreeUnusedLibraries can unload the libraries no
    // longer in use.
    engine.Reset();
    CoFreeUnusedLibraries();
    std::printf("Stopped.\n");
    return 0;
}
