/*
 * Enumerates a list of strings through IEnumString, with a cursor into its own copy of the list.
 * Next copies each string it hands out into new task memory. Clone gives a second enumerator with
 * its own copy of the list, starting at the same position.
 */
#pragma once
// IEnumString over a list of texts; each string handed out is the caller's (CoTaskMemFree).

#include <cstring>
#include <string>
#include <vector>

#include "opc/client/opc_da.h"
#include "platform/com/unknown_object.h"

namespace orvalis::opc::client {

inline LPWSTR CoTaskStrDup(std::string_view s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

class StringEnum final : public UnknownObject<Exposes<IEnumString, IID_IEnumString>> {
  public:
    explicit StringEnum(std::vector<std::string> items, std::size_t at = 0)
        : items_(std::move(items)), at_(at) {}

    HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override {
        // A null pceltFetched is accepted only when asking for at most one element.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < celt && at_ < items_.size())
            rgelt[n++] = CoTaskStrDup(items_[at_++]);
        if (pceltFetched)
            *pceltFetched = n;
        // Running out early returns S_FALSE with the count fetched: asking for 5 with 3 left fills
        // 3 entries and returns S_FALSE.
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // Skipping past the end parks the cursor at the end and reports S_FALSE, so Next then
        // fetches nothing.
        at_ += celt;
        if (at_ > items_.size()) {
            at_ = items_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumString** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        *ppenum = new StringEnum(items_, at_);
        (*ppenum)->AddRef();
        return S_OK;
    }

  private:
    // The destructor is private, so the object can be destroyed only through its own Release.
    ~StringEnum() override = default;
    std::vector<std::string> items_;
    std::size_t at_ = 0;
};

}  // namespace orvalis::opc::client
