#pragma once
// The network search as a component class: its three calls handed to the search itself.

#include "engine/component/com_object.h"
#include "engine/component/grainmill.h"
#include "engine/ping_rage.h"

namespace orvalis::engine {

class CPingRageObject final : public ComObject<CPingRageObject, IPingRage> {
  public:
    static const IID& InterfaceId() { return IID_IPingRage; }

    HRESULT SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) override;
    HRESULT InitIterator() override;
    HRESULT GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                            LONG* snmpVersion) override;

  private:
    friend class ComObject<CPingRageObject, IPingRage>;
    CPingRageObject() = default;
    ~CPingRageObject() override = default;

    CPingRage m_search;
};

}  // namespace orvalis::engine
