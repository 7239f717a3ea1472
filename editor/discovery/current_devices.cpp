/*
 * Walks the store's devices by 1-based index and records each one's address and name in the
 * discovery list. Derived devices, notification devices and any device that cannot be fetched or
 * read are skipped.
 */
#include "editor/discovery/current_devices.h"

#include "editor/store_access.h"
#include "store/stockroll.h"

namespace orvalis::editor::discovery {

void FillCurrentDevices(IDeviceFiles& store, CDiscoveryList& list) {
    LONG count = 0;
    if (FAILED(store.get_Count(&count)))
        return;
    // Indices run from 1 to Count inclusive, and a failed Count leaves the list untouched.
    for (LONG i = 1; i <= count; ++i) {
        Variant index;
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDevice> device;
        if (store.Item(index, device.ReleaseAndGetAddressOf()) != S_OK || !device)
            continue;
        try {
            if (GetLong(device.Get(), &IDevice::get_IsDerived) != 0 ||
                GetLong(device.Get(), &IDevice::get_Type) == DEV_NOTIFICATION)
                continue;
            list.AddCurrent(GetText(device.Get(), &IDevice::get_IPAddress),
                            GetText(device.Get(), &IDevice::get_Name));
        } catch (const std::exception&) {
            // A device the store cannot read is passed over; the tree shows it as it can.
        }
    }
}

}  // namespace orvalis::editor::discovery
