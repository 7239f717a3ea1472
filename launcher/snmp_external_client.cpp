/*
 * Provides the client proxy for ISNMPExternal, which forwards AutoDiscovery as dispatch call 1. It
 * also builds the interface description once and registers it in the process on the first call to
 * SNMPExternalDescription.
 */
#include "launcher/snmp_external_client.h"

#include "platform/com/local_proxy.h"

namespace orvalis::launcher {

namespace {

using namespace orvalis::com;

class SNMPExternalProxy final : public LocalProxy<ISNMPExternal> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT AutoDiscovery(BSTR address, BSTR mask) override { return Call(1, address, mask); }
};

}  // namespace

const InterfaceDesc& SNMPExternalDescription() {
    static const InterfaceDesc desc = [] {
        InterfaceDesc d = DescribeInterface<ISNMPExternal, SNMPExternalProxy>(
            "ISNMPExternal", IID_ISNMPExternal,
            {Method<&ISNMPExternal::AutoDiscovery>(
                1, "AutoDiscovery", {In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrNetMask")})});
        return d;
    }();
    // The comma expression makes registration run once, inside the static's initialization.
    static const bool registered = (RegisterDispatchInterface(desc), true);
    (void)registered;
    return desc;
}

}  // namespace orvalis::launcher
