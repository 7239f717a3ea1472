#include "engine/component/ping_rage_object.h"

#include <atomic>
#include <new>

namespace orvalis::engine {
namespace {

std::atomic<ULONG> g_liveObjects{0};

std::string Text(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

void Put(BSTR* out, const std::string& text) {
    if (out != nullptr) {
        *out = SysAllocStringView(text);
    }
}

}  // namespace

CPingRageObject::CPingRageObject() {
    ++g_liveObjects;
}

CPingRageObject::~CPingRageObject() {
    --g_liveObjects;
}

HRESULT CPingRageObject::Create(REFIID riid, void** ppv) {
    auto* object = new (std::nothrow) CPingRageObject();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        delete object;
    }
    return hr;
}

ULONG CPingRageObject::LiveObjects() {
    return g_liveObjects.load();
}

HRESULT CPingRageObject::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IPingRage) {
        *ppv = static_cast<IPingRage*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CPingRageObject::AddRef() {
    return m_refs.Add();
}

ULONG CPingRageObject::Release() {
    const ULONG left = m_refs.Sub();
    if (left == 0) {
        delete this;
    }
    return left;
}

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
