// The library's entry points: class object, unload check and self-registration.

#include <atomic>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"
#include "platform/com/class_factory.h"
#include "platform/com/inproc_module.h"

namespace {

using orvalis::equations::CDerivedPoint;

std::atomic<long> g_serverLocks{0};
// The factory makes objects through Create and keeps lock counts in g_serverLocks.
StaticClassFactory g_factory(&CDerivedPoint::Create, g_serverLocks);

const InprocClass kClasses[] = {
    {{CLSID_DerivedPoint, kDerivedPointProgId, kDerivedPointVersionIndependentProgId, "DerivedPoint Class",
      "Both"},
     &g_factory},
};

bool CanUnload() {
    // Unloading is allowed only with no live objects and no server locks.
    return CDerivedPoint::LiveObjects() == 0 && g_serverLocks.load() == 0;
}

}  // namespace

ORVALIS_INPROC_ENTRY_POINTS(kClasses, CanUnload)
