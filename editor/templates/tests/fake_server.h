#pragma once
// An IServerInterface for tests: a table of OIDs with values, answering ReadItem and ReadNextItem
// the way the engine does (get-next within a base; an empty identifier past it), or not at all.

#include <map>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "server/server_interface.h"

namespace orvalis::templates::test {

// Compares dotted identifiers arc by arc.
struct OidLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class FakeServer : public IServerInterface {
  public:
    std::map<std::string, std::string, OidLess> values;  // ".1.3..." -> text value
    bool down = false;                                   // no answer at all (lError -1)
    int failAfterSteps = -1;                             // get-next fails with lError 2 after this many steps
    int getNextCalls = 0;
    LONG lastVersion = -1;
    std::string lastCommunity;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Connect(BSTR) override { return S_OK; }
    HRESULT Disconnect(BSTR) override { return S_OK; }
    HRESULT ReadItem(LONG, BSTR, BSTR community, BSTR objId, LONG, VARIANT* value, LONG* error, VARIANT_BOOL*,
                     LONG version, BSTR, BSTR) override;
    HRESULT ReadNextItem(LONG, BSTR, BSTR community, BSTR base, BSTR* objId, LONG* type, LONG, VARIANT* value,
                         LONG* error, VARIANT_BOOL*, LONG version, BSTR) override;
    HRESULT WriteItem(LONG, BSTR, BSTR, BSTR, LONG, VARIANT, LONG*, VARIANT_BOOL*, VARIANT_BOOL,
                      LONG) override {
        return E_NOTIMPL;
    }
    HRESULT GetHostInfoByName(BSTR, ULONG*, LONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT SearchRange(BSTR, BSTR, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT InitIterator() override { return E_NOTIMPL; }
    HRESULT GetIteratorItem(BSTR*, BSTR*, BSTR*, BSTR*, LONG*) override { return E_NOTIMPL; }
};

}  // namespace orvalis::templates::test
