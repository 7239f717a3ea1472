/*
 * Adapts the network search to the component interfaces: BSTR arguments become std::string for
 * CPingRage, and results come back as new BSTRs. For each search, the progress factory makes a
 * headless progress window. That window is shared between the search (through SharedProgress) and
 * the object's m_progress under m_progressMutex. As a result, GetProgress and StopSearch on other
 * threads can read the current or last search's window even after the search releases its own. The
 * second interface, Progress, forwards its reference counting and QueryInterface to the owning
 * object.
 */
#include "engine/component/ping_rage_object.h"

namespace orvalis::engine {
namespace {

// A null BSTR gives an empty string; the length comes from SysStringLen rather than a terminator.
std::string Text(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

// Null out-pointers are skipped; the caller owns the new BSTR and must free it.
void Put(BSTR* out, const std::string& text) {
    if (out != nullptr) {
        *out = SysAllocStringView(text);
    }
}

// The search owns its window for its length; the object keeps a view of it for GetProgress.
class SharedProgress final : public ISearchProgress {
  public:
    explicit SharedProgress(std::shared_ptr<CHeadlessSearchProgress> progress)
        : m_progress(std::move(progress)) {}
    void Open() override { m_progress->Open(); }
    void Close() override { m_progress->Close(); }
    bool WindowExists() const override { return m_progress->WindowExists(); }
    bool Cancelled() const override { return m_progress->Cancelled(); }
    void SetStatus(const std::string& text) override { m_progress->SetStatus(text); }
    void SetAddress(const std::string& text) override { m_progress->SetAddress(text); }

  private:
    std::shared_ptr<CHeadlessSearchProgress> m_progress;
};

}  // namespace

CPingRageObject::CPingRageObject() {
    m_search.SetProgressFactory([this]() -> std::unique_ptr<ISearchProgress> {
        auto progress = std::make_shared<CHeadlessSearchProgress>();
        {
            std::lock_guard lock(m_progressMutex);
            // The previous search's window is replaced only here, so the last one stays readable
            // until the next search starts.
            m_progress = progress;
        }
        return std::make_unique<SharedProgress>(std::move(progress));
    });
}

HRESULT CPingRageObject::QueryInterface(REFIID riid, void** ppv) {
    // Handled before the base class, which answers only IUnknown and IPingRage; the reference
    // taken is the object's own.
    if (ppv != nullptr && riid == IID_IPingRageProgress) {
        *ppv = static_cast<IPingRageProgress*>(&m_progressInterface);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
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
    // On any result but S_OK, nothing is written to the outputs.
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

HRESULT CPingRageObject::Progress::GetProgress(BSTR* bstrStatus, BSTR* bstrAddress, LONG* bRunning) {
    if (bstrStatus == nullptr || bstrAddress == nullptr || bRunning == nullptr) {
        return E_POINTER;
    }
    std::shared_ptr<CHeadlessSearchProgress> progress;
    {
        std::lock_guard lock(m_owner.m_progressMutex);
        // Copies the shared pointer under the lock, then reads the window outside it; the copy
        // keeps the window alive.
        progress = m_owner.m_progress;
    }
    *bRunning = progress && progress->WindowExists() ? 1 : 0;
    Put(bstrStatus, progress ? progress->Status() : std::string{});
    Put(bstrAddress, progress ? progress->Address() : std::string{});
    return S_OK;
}

HRESULT CPingRageObject::Progress::StopSearch() {
    std::shared_ptr<CHeadlessSearchProgress> progress;
    {
        std::lock_guard lock(m_owner.m_progressMutex);
        progress = m_owner.m_progress;
    }
    if (!progress) {
        return S_FALSE;
    }
    // Pressed also when the search has made its window but not yet shown it; pressing the window
    // of a finished search changes nothing.
    const bool running = progress->WindowExists();
    progress->PressStop();
    return running ? S_OK : S_FALSE;
}

}  // namespace orvalis::engine
