// The library's entry points: class objects, unload check and self-registration of both classes.

#include <atomic>

#include "engine/component/grainmill.h"
#include "engine/component/ping_rage_object.h"
#include "engine/component/update_items_object.h"
#include "platform/com/class_factory.h"
#include "platform/com/inproc_module.h"

namespace {

using orvalis::engine::CPingRageObject;
using orvalis::engine::CUpdateItems;

// Shared by both factories and counted by CanUnload together with the live objects.
std::atomic<long> g_serverLocks{0};

StaticClassFactory g_updateItemsFactory(&CUpdateItems::Create, g_serverLocks);
StaticClassFactory g_pingRageFactory(&CPingRageObject::Create, g_serverLocks);

// Registration data for each class: CLSID, ProgID, version-independent ProgID, description and
// threading model "Both", paired with the factory that creates it.
const InprocClass kClasses[] = {
    {{CLSID_UpdateItems, kUpdateItemsProgId, kUpdateItemsVersionIndependentProgId, "UpdateItems Class",
      "Both"},
     &g_updateItemsFactory},
    {{CLSID_PingRage, kPingRageProgId, kPingRageVersionIndependentProgId, "PingRage Class", "Both"},
     &g_pingRageFactory},
};

// The library may be unloaded only when neither class has a live object and no factory holds a
// lock.
bool CanUnload() {
    return CUpdateItems::LiveObjects() == 0 && CPingRageObject::LiveObjects() == 0 &&
           g_serverLocks.load() == 0;
}

}  // namespace

ORVALIS_INPROC_ENTRY_POINTS(kClasses, CanUnload)
