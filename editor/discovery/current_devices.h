#pragma once
// The configuration's devices as the "Search Network" dialog lists them: every device of the store
// that is neither derived nor a notification device, by its address text.

#include "editor/discovery/discovery_list.h"

struct IDeviceFiles;

namespace orvalis::editor::discovery {

void FillCurrentDevices(IDeviceFiles& store, CDiscoveryList& list);

}  // namespace orvalis::editor::discovery
