#pragma once
// The viewer's OPC side: the server connection and its one group, and every OPC call behind
// the viewer's commands, with the messages each outcome shows. UI-free and blocking: the
// program runs it on a worker thread of its own (viewer_worker.h) and hands the results to the
// user-interface thread, so no call to a slow or absent server ever freezes the window.
//
// One thread at a time calls a session; the data sink alone runs on the client layer's network
// thread and touches only the scan list's queue.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "opc/client/opc_da.h"
#include "viewer/scan_list.h"
#include "viewer/tag_browser.h"
#include "viewer/viewer_settings.h"

namespace orvalis::viewer {

// Creates the server object for a location ("127.0.0.1" this computer, else a host name).
// On failure *errorText says why in words.
using Connector =
    std::function<HRESULT(const std::string& location, IOPCServer** server, std::string* errorText)>;
// The client layer's own connection, on the suite's OPC UA port setting.
Connector DefaultConnector();

// The sink advised on the group: values go, as text, to the scan list's queue; `wake` is
// called when the queue turns non-empty (once per burst).
class DataSink : public IOPCDataCallback {
  public:
    static ComPtr<DataSink> Create(ScanList& list, std::uint32_t generation, std::function<void()> wake);
    // Late callbacks after this return at once.
    void Close() { m_closing = true; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override;
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE* phClientItems,
                         VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                         HRESULT* pErrors) override;
    HRESULT OnReadComplete(DWORD transid, OPCHANDLE group, HRESULT mq, HRESULT me, DWORD dwCount,
                           OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                           FILETIME* pftTimeStamps, HRESULT* pErrors) override {
        return OnDataChange(transid, group, mq, me, dwCount, phClientItems, pvValues, pwQualities,
                            pftTimeStamps, pErrors);
    }
    HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return E_NOTIMPL; }

  private:
    DataSink(ScanList& list, std::uint32_t generation, std::function<void()> wake)
        : m_list(list), m_generation(generation), m_wake(std::move(wake)) {}
    RefCount m_refs;
    ScanList& m_list;
    std::uint32_t m_generation;
    std::function<void()> m_wake;
    std::atomic<bool> m_closing{false};
};

std::int64_t FileTimeToUnixMillis(const FILETIME& ft);

// A row as the scan list gets it after a successful add.
struct AddedItem {
    ScanRow row;
};

// One tag to add, with the client handle of its row.
struct AddRequest {
    std::string id;
    std::uint32_t clientHandle = 0;
};

struct AddResult {
    std::vector<ScanRow> rows;                  // accepted, in the order asked
    std::vector<std::string> returned;          // ids the server did not take (back to the browser)
    std::vector<std::uint32_t> refusedHandles;  // their client handles, in the same order
    std::vector<std::string> messages;          // shown one after another
};

struct RemoveRequest {
    std::size_t row = 0;
    std::uint32_t clientHandle = 0;
    std::uint32_t serverHandle = 0;
};
struct RemoveResult {
    std::vector<std::uint32_t> removedHandles;  // client handles of the rows the server let go
    std::vector<std::string> messages;
};

struct ConnectResult {
    bool connected = false;
    std::vector<std::string> messages;  // for the user: which server and why, in words
    std::vector<std::string> log;       // the developer's texts (codes, calls) for the log
    std::vector<BrowseNode> tree;       // the top level only; empty with ManualTags
    DWORD revisedRate = 0;
};

// The user's text for a failed connection: "Error connecting to OPC server %s." and why, from
// the connection's failure code and its own words.
std::string ConnectFailureText(const std::string& location, HRESULT hr, const std::string& why);

class OpcSession {
  public:
    explicit OpcSession(Connector connector = DefaultConnector());
    ~OpcSession();
    OpcSession(const OpcSession&) = delete;
    OpcSession& operator=(const OpcSession&) = delete;

    // Drops any previous connection (its group removed with force) and connects anew, creates
    // the group and, unless manualTags, lists the top level of the hierarchy (its branches
    // unlisted: BrowseBranch lists them when they are opened).
    ConnectResult Connect(const std::string& location, bool manualTags, DWORD updateRate);
    // The children of a branch ("" the root); with `deep` the whole subtree below it, each
    // branch's name going to `progress` as it is listed.
    std::vector<BrowseNode> BrowseBranch(const std::string& id, bool deep,
                                         const std::function<void(const std::string&)>& progress = {});
    void Disconnect();
    bool Connected() const { return static_cast<bool>(m_server); }
    // Still reaching the server (false while the client layer reconnects).
    bool ServerRunning();

    // Advises a new sink on the group (any previous one is unadvised first).
    HRESULT Advise(ScanList& list, std::uint32_t generation, std::function<void()> wake);
    void Unadvise();

    // Properties then one AddItems for the ids with properties.
    AddResult AddItems(const std::vector<AddRequest>& items);
    // The same with client handles firstHandle, firstHandle + 1, ... in the order of ids.
    AddResult AddItems(const std::vector<std::string>& ids, std::uint32_t firstHandle);
    RemoveResult RemoveItems(const std::vector<RemoveRequest>& rows);
    void SetActive(const std::vector<std::uint32_t>& serverHandles, bool active);
    // Synchronous read of these items; updates without the quality filter. Failed items are
    // left out (their rows stay as they are).
    std::vector<ItemUpdate> Read(ReadSource source,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items);

    // Writes; the message to show (nothing on success). `ids` name the items in it.
    std::optional<std::string> WriteOne(std::uint32_t serverHandle, const VARIANT& value,
                                        const std::string& id = {});
    std::optional<std::string> WriteMany(const std::vector<std::uint32_t>& serverHandles,
                                         const std::vector<std::string>& texts,
                                         const std::vector<std::string>& ids = {});

    // The group's update rate (0 when it cannot be read).
    DWORD UpdateRate();
    // Requests a rate; the revised one comes back (0 on failure).
    DWORD SetUpdateRate(DWORD requested);

    // Property 5002 of an item as text (the browser's tool tip), at most 80 characters.
    std::string ToolTip(const std::string& id);

  private:
    std::vector<BrowseNode> BrowseLevel(int depth, bool deep,
                                        const std::function<void(const std::string&)>& progress);
    std::vector<std::string> Names(DWORD filter);
    // The server's own text for a per-item code (empty when it has none).
    std::string ServerErrorText(HRESULT code);

    Connector m_connector;
    ComPtr<IOPCServer> m_server;
    ComPtr<IOPCBrowseServerAddressSpace> m_browse;
    ComPtr<IOPCItemProperties> m_properties;
    ComPtr<IUnknown> m_group;
    ComPtr<IOPCItemMgt> m_items;
    ComPtr<IOPCSyncIO> m_sync;
    ComPtr<IOPCGroupStateMgt> m_state;
    OPCHANDLE m_hGroup = 0;
    ComPtr<IConnectionPoint> m_point;
    ComPtr<DataSink> m_sink;
    DWORD m_cookie = 0;
};

}  // namespace orvalis::viewer
