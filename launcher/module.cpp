// The library's entry points: class object, unload check and self-registration.

#include <atomic>

#include "launcher/snmp_launch.h"
#include "launcher/startwell.h"
#include "platform/com/class_factory.h"
#include "platform/com/inproc_module.h"

namespace {

using orvalis::launcher::CSNMPLaunch;

// Lock count shared with the factory below and read by CanUnload.
std::atomic<long> g_serverLocks{0};
// The one factory, which makes CSNMPLaunch objects through Create.
StaticClassFactory g_factory(&CSNMPLaunch::Create, g_serverLocks);

// The single class the entry points register: CLSID, both ProgIDs, threading model and type
// library.
const InprocClass kClasses[] = {
    {{CLSID_SNMPLaunch, kSNMPLaunchProgId, kSNMPLaunchVersionIndependentProgId, "SNMPLaunch Class", "Both",
      LIBID_STARTWELLLib},
     &g_factory},
};

// Unloading is allowed only when no object is alive and no lock is held.
bool CanUnload() {
    return CSNMPLaunch::LiveObjects() == 0 && g_serverLocks.load() == 0;
}

}  // namespace

ORVALIS_INPROC_ENTRY_POINTS(kClasses, CanUnload)
