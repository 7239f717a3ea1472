#include "engine/component/ping_rage_object.h"

namespace orvalis::engine {
namespace {

std::string Text(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

void Put(BSTR* out, const std::string& text) {
    if (out != nullptr) {
        *out = SysAllocStringView(text);
    }
}

}  // namespace

HRESULT CPingRageObject::SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) {
    return m_search.SearchRange(Text(bstrStartIP), Text(bstrEndIp), lTimeOut, Text(bstrCommunity));
}

HRESULT CPingRageObject::InitIterator() {
    return m_search.InitIterator();
}

HRESULT CPingRageObject::GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                                         LONG* snmpVersion) {
    std::string address;
    std::string device;
    std::string ifNumber;
    std::string description;
    LONG version = -1;
    const HRESULT hr = m_search.GetIteratorItem(address, device, ifNumber, description, version);
    if (hr != S_OK) {
        return hr;
    }
    Put(IpAddress, address);
    Put(Device, device);
    Put(IfNumber, ifNumber);
    Put(Description, description);
    if (snmpVersion != nullptr) {
        *snmpVersion = version;
    }
    return S_OK;
}

}  // namespace orvalis::engine
