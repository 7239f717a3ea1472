#pragma once
// Keeps the registry hives and the runtime folder of a test in a temporary folder and sets engine
// values there.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine_settings.h"
#include "platform/registry/registry.h"
#include "platform/testing/port_holder.h"
#include "platform/testing/temp_hives.h"

namespace orvalis::engine::test {

inline void SetEngineValue(const char* name, const std::string& value) {
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, kEngineKey);
    if (key) {
        key->SetString(name, value);
    }
}

// The engine's UDP ports: base + 0 to 99 for the poll groups, + 100 to 103 for one-shot reads,
// get-next, writes and the network search.
constexpr int kEnginePortCount = 104;

// Gives the engine of this test the ports from `base` on, after checking that nobody holds them
// (a test beside it, or an installed server): otherwise the test fails with one line naming the
// port and its holder.
inline void UseBaseUdpPort(int base) {
    orvalis::testing::RequirePortsFree(orvalis::testing::Transport::Udp, "0.0.0.0",
                                       static_cast<std::uint16_t>(base), kEnginePortCount);
    SetEngineValue("BaseUdpPort", std::to_string(base));
}

inline void UseTemporaryHives() {
    // One folder per process, removed when the process exits: CTest runs every test in a process
    // of its own, so a folder that outlived it would be left behind once per test.
    static const orvalis::testing::TempHives hives("orvalis-engine");
    const std::filesystem::path& folder = hives.Dir();
    ::setenv("ORVALIS_MACHINE_HIVE", (folder / "machine").c_str(), 1);
    ::setenv("ORVALIS_USER_HIVE", (folder / "user").c_str(), 1);
    ::setenv("ORVALIS_CLASSES_HIVE", (folder / "classes").c_str(), 1);
    // The ping thread's process mutex keeps a lock file there; left to its default, it would stay
    // in /run/orvalis (or /tmp/orvalis-<uid> for a normal user) after the test.
    ::setenv("ORVALIS_RUNTIME_DIR", (folder / "run").c_str(), 1);
    // Port 162 belongs to the trap tests; every other engine test runs without the listener.
    SetEngineValue("DisableTraps", "TRUE");
}

}  // namespace orvalis::engine::test
