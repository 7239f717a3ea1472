/*
 * Turns failed store calls into StoreError exceptions whose text names the refused call and its
 * HRESULT in hex, and fetches a device's sub-device through a member getter.
 */
#include "editor/store_access.h"

#include <cstdio>

namespace orvalis::editor {

namespace {
std::string Describe(std::string_view call, HRESULT hr) {
    char code[16];
    // E_FAIL, for example, prints as "0x80004005": ten characters plus the terminator fit in
    // sixteen bytes.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
    return "The configuration store refused " + std::string(call) + " (" + code + ").";
}
}  // namespace

StoreError::StoreError(std::string_view call, HRESULT hr) : std::runtime_error(Describe(call, hr)), hr_(hr) {}

HRESULT Check(HRESULT hr, std::string_view call) {
    if (FAILED(hr))
        throw StoreError(call, hr);
    return hr;
}

ComPtr<IDevice> SubDevice(IDevice* device, HRESULT (IDevice::*get)(IDevice**)) {
    ComPtr<IDevice> sub;
    // A null device gives a null sub-device without making any call.
    if (device)
        Check((device->*get)(sub.ReleaseAndGetAddressOf()), "sub-device");
    return sub;
}

}  // namespace orvalis::editor
