#pragma once
// The network search as a component class: its three calls handed to the search itself.

#include "engine/component/grainmill.h"
#include "engine/ping_rage.h"

namespace orvalis::engine {

class CPingRageObject final : public IPingRage {
  public:
    static HRESULT Create(REFIID riid, void** ppv);
    static ULONG LiveObjects();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) override;
    HRESULT InitIterator() override;
    HRESULT GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                            LONG* snmpVersion) override;

  private:
    CPingRageObject();
    ~CPingRageObject() override;

    RefCount m_refs;
    CPingRage m_search;
};

}  // namespace orvalis::engine
