#include "editor/discovery/server_search.h"

#include "platform/com/activation.h"
#include "platform/com/bstr.h"

namespace orvalis::editor::discovery {

namespace {

std::string Take(BSTR& text) {
    std::string s = text ? std::string(text, SysStringLen(text)) : std::string{};
    SysFreeString(text);
    text = nullptr;
    return s;
}

}  // namespace

HRESULT SearchThroughServer(IServerInterface& server, const SearchRequest& request,
                            std::vector<FoundDevice>& found) {
    Bstr start(request.startIp);
    Bstr end(request.endIp);
    Bstr community(request.community);
    HRESULT hr = server.SearchRange(start, end, static_cast<LONG>(request.timeOutMs), community);
    if (FAILED(hr))
        return hr;
    hr = server.InitIterator();
    if (FAILED(hr))
        return hr;
    for (;;) {
        BSTR address = nullptr;
        BSTR device = nullptr;
        BSTR ifNumber = nullptr;
        BSTR description = nullptr;
        LONG version = -1;
        hr = server.GetIteratorItem(&address, &device, &ifNumber, &description, &version);
        FoundDevice item{Take(address), Take(device), Take(ifNumber), Take(description), version};
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK;
        found.push_back(std::move(item));
    }
}

ComPtr<IServerSearchProgress> ConnectSearchProgress() {
    orvalis::server::SearchProgressDescription();
    ComPtr<IServerSearchProgress> progress;
    if (FAILED(CoCreateInstance(CLSID_KestrelServerInterface, CLSCTX_LOCAL_SERVER, IID_IServerSearchProgress,
                                &progress)))
        return nullptr;
    return progress;
}

CServerSearch::CServerSearch(ComPtr<IServerInterface> server, ComPtr<IServerSearchProgress> progress)
    : m_server(std::move(server)), m_progress(std::move(progress)) {}

CServerSearch::~CServerSearch() {
    if (m_thread.joinable() && !m_finished)
        Stop();
    Wait();
}

void CServerSearch::Start(const SearchRequest& request, std::function<void()> finished) {
    m_finished = false;
    m_found.clear();
    m_thread = std::thread([this, request, finished = std::move(finished)] {
        m_result = m_server ? SearchThroughServer(*m_server.Get(), request, m_found) : E_POINTER;
        {
            std::lock_guard lock(m_endMutex);
            m_finished = true;
        }
        m_ended.notify_all();
        if (finished)
            finished();
    });
}

bool CServerSearch::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_endMutex);
    return m_ended.wait_for(lock, limit, [this] { return m_finished.load(); });
}

void CServerSearch::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<SearchProgressView> CServerSearch::Progress() {
    if (!m_progress)
        return std::nullopt;
    BSTR status = nullptr;
    BSTR address = nullptr;
    LONG running = 0;
    const HRESULT hr = m_progress->GetSearchProgress(&status, &address, &running);
    SearchProgressView view{Take(status), Take(address), running != 0};
    if (FAILED(hr))
        return std::nullopt;
    return view;
}

bool CServerSearch::Stop() {
    if (!m_progress)
        return false;
    const HRESULT hr = m_progress->StopSearch();
    if (SUCCEEDED(hr))
        m_stopped = true;
    return SUCCEEDED(hr);
}

}  // namespace orvalis::editor::discovery
