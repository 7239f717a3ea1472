#pragma once
// The network search as a component class: its three calls handed to the search itself, and the
// search's progress (IPingRageProgress) for a caller that shows it in a window of its own.

#include <memory>
#include <mutex>

#include "engine/component/com_object.h"
#include "engine/component/grainmill.h"
#include "engine/ping_rage.h"

namespace orvalis::engine {

class CPingRageObject final : public ComObject<CPingRageObject, IPingRage> {
  public:
    static const IID& InterfaceId() { return IID_IPingRage; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) override;
    HRESULT InitIterator() override;
    HRESULT GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                            LONG* snmpVersion) override;

  private:
    friend class ComObject<CPingRageObject, IPingRage>;
    CPingRageObject();
    ~CPingRageObject() override = default;

    // The second interface of the same object; its references are the object's.
    class Progress final : public IPingRageProgress {
      public:
        explicit Progress(CPingRageObject& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner.QueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_owner.AddRef(); }
        ULONG Release() override { return m_owner.Release(); }
        HRESULT GetProgress(BSTR* bstrStatus, BSTR* bstrAddress, LONG* bRunning) override;
        HRESULT StopSearch() override;

      private:
        CPingRageObject& m_owner;
    };

    CPingRage m_search;
    Progress m_progressInterface{*this};
    std::mutex m_progressMutex;
    // The window of the running search (or of the last one).
    std::shared_ptr<CHeadlessSearchProgress> m_progress;
};

}  // namespace orvalis::engine
