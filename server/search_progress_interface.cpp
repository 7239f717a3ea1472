/*
 * Builds the dispatch description of the search-progress interface once, with a proxy whose
 * methods forward each call by its dispatch id.
 */
#include "server/search_progress_interface.h"

#include "platform/com/local_proxy.h"

namespace orvalis::server {

namespace {

using namespace orvalis::com;

class SearchProgressProxy final : public LocalProxy<IServerSearchProgress> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT GetSearchProgress(BSTR* status, BSTR* address, LONG* running) override {
        return Call(1, status, address, running);
    }
    HRESULT StopSearch() override { return Call(2); }
};

}  // namespace

const InterfaceDesc& SearchProgressDescription() {
    using I = IServerSearchProgress;
    // The ids passed to Call in the proxy, 1 and 2, must match the ids given here. The
    // function-local statics build and register the description once, on the first call.
    static const InterfaceDesc desc = DescribeInterface<I, SearchProgressProxy>(
        "IServerSearchProgress", IID_IServerSearchProgress,
        {
            Method<&I::GetSearchProgress>(
                1, "GetSearchProgress",
                {Out(VT_BSTR, "bstrStatus"), Out(VT_BSTR, "bstrAddress"), Out(VT_I4, "bRunning")}),
            Method<&I::StopSearch>(2, "StopSearch", {}),
        });
    static const bool registered = (RegisterDispatchInterface(desc), true);
    (void)registered;
    return desc;
}

}  // namespace orvalis::server
