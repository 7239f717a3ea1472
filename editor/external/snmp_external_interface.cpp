/*
 * Gives clients and the editor one shared description of ISNMPExternal, built and registered with
 * the dispatch layer on first use, together with a proxy that forwards AutoDiscovery to the
 * serving process as dispatch id 1.
 */
#include "editor/external/snmp_external.h"

#include "platform/com/local_proxy.h"

namespace orvalis::editor {

namespace {

class SNMPExternalProxy final : public orvalis::com::LocalProxy<ISNMPExternal> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT AutoDiscovery(BSTR address, BSTR mask) override { return Call(1, address, mask); }
};

}  // namespace

const orvalis::com::InterfaceDesc& SNMPExternalDescription() {
    using namespace orvalis::com;
    using I = ISNMPExternal;
    static const InterfaceDesc desc = DescribeInterface<I, SNMPExternalProxy>(
        "ISNMPExternal", IID_ISNMPExternal,
        {Method<&I::AutoDiscovery>(1, "AutoDiscovery",
                                   {In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrNetMask")})});
    // The static makes registration run only on the first call.
    static const bool registered = (RegisterDispatchInterface(desc), true);
    (void)registered;
    return desc;
}

}  // namespace orvalis::editor
