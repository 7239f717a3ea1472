/*
 * Holds the viewer's OPC side: connecting, browsing the server's tag hierarchy, adding, removing,
 * reading and writing items, and the data sink that carries pushed values. Connect obtains the
 * server, one group and the group's interfaces into members; every later method checks the member
 * it needs and returns an empty or refusing result when it is absent. Advise must follow a
 * successful Connect, since it asks the group for its connection point and installs a DataSink
 * that posts updates to the ScanList queue under a generation number. Disconnect unadvises before
 * removing the group and releases the group's interfaces before the server.
 */
#include "viewer/opc_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "opc/client/connection.h"
#include "viewer/viewer_strings.h"
#include "viewer/write_logic.h"

namespace orvalis::viewer {
namespace {

// Browsing stops this deep; no real hierarchy comes near it, a server that loops would.
constexpr int kMaxBrowseDepth = 64;
constexpr const char* kGroupName = "ClientGroup1";
constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// Formats a code as bare lowercase hex without "0x", e.g. E_FAIL gives "80004005"; an HRESULT has
// at most 8 hex digits, well within the buffer.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(hr));
    return buf;
}

// Frees what GetItemProperties handed out.
void FreeProperties(DWORD count, VARIANT* data, HRESULT* errors) {
    // The variants are cleared only when the array exists, since GetItemProperties may hand back
    // no array on failure; both arrays are then freed.
    if (data) {
        for (DWORD i = 0; i < count; ++i)
            VariantClear(&data[i]);
    }
    CoTaskMemFree(data);
    CoTaskMemFree(errors);
}

// Converts with the invariant locale so the result does not follow the user's number format; a
// value that cannot become VT_I4 yields 0, so callers cannot tell a real 0 from a failed
// conversion.
long AsLong(const VARIANT& v) {
    Variant copy(v);
    if (FAILED(copy.ChangeType(VT_I4, LOCALE_INVARIANT)))
        return 0;
    return copy.lVal;
}

}  // namespace

Connector DefaultConnector() {
    // The port setting is read inside the lambda, at each connect, so a changed setting takes
    // effect on the next Connect rather than when the connector was made.
    return [](const std::string& location, IOPCServer** server, std::string* errorText) {
        orvalis::opc::client::ServerConnectionOptions options;
        options.location = location;
        options.port = orvalis::opc::client::ServerPortSetting();
        return orvalis::opc::client::CreateOpcServerConnection(options, server, errorText);
    };
}

// FILETIME counts 100-nanosecond ticks, so 10000 ticks make one millisecond: a time 10,000,000
// ticks past the epoch constant gives 1000.
std::int64_t FileTimeToUnixMillis(const FILETIME& ft) {
    constexpr std::int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks
    return (FileTimeToTicks(ft) - kEpochTicks) / 10000;
}

// ---------------------------------------------------------------------------------------------
// Data sink

ComPtr<DataSink> DataSink::Create(ScanList& list, std::uint32_t generation, std::function<void()> wake) {
    // The constructor is private, so each sink is created here on the heap; Release deletes it
    // when its count reaches zero.
    return ComPtr<DataSink>(new DataSink(list, generation, std::move(wake)));
}

// The class has a single interface base, so IUnknown and IOPCDataCallback answer with the same
// pointer; the COM rule of adding a reference for each pointer handed out is kept.
HRESULT DataSink::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOPCDataCallback) {
        *ppv = static_cast<IOPCDataCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG DataSink::Release() {
    // The count returned by Sub is kept in a local, because the object, and m_refs with it, is
    // gone after delete.
    ULONG n = m_refs.Sub();
    if (n == 0)
        delete this;
    return n;
}

HRESULT DataSink::OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE* phClientItems,
                               VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                               HRESULT* pErrors) {
    // A closed sink, an empty batch or a missing array leaves the queue untouched; timestamps and
    // per-item errors are optional and fall back to 0 and S_OK below.
    if (m_closing || dwCount == 0 || !phClientItems || !pvValues || !pwQualities)
        return S_OK;
    std::vector<ItemUpdate> updates;
    updates.reserve(dwCount);
    for (DWORD i = 0; i < dwCount; ++i) {
        const std::int64_t millis = pftTimeStamps ? FileTimeToUnixMillis(pftTimeStamps[i]) : 0;
        // The last argument turns the quality filter on, so a pushed value of bad quality or with
        // a failing item code arrives with an empty value text.
        updates.push_back(MakeUpdate(phClientItems[i], pvValues[i], pwQualities[i], millis,
                                     pErrors ? pErrors[i] : S_OK, true));
    }
    // Post returns true only when the queue was empty and the generation still current, so wake
    // runs once per burst and never for a connection that has since been reset.
    if (m_list.Post(m_generation, std::move(updates)) && m_wake)
        m_wake();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Connection

OpcSession::OpcSession(Connector connector) : m_connector(std::move(connector)) {}

OpcSession::~OpcSession() {
    Disconnect();
}

void OpcSession::Disconnect() {
    // Unadvising first closes the sink so callbacks still in flight stop touching the scan list
    // before the group goes away.
    Unadvise();
    if (m_server && m_group)
        m_server->RemoveGroup(m_hGroup, kTrue);
    m_items.Reset();
    m_sync.Reset();
    m_state.Reset();
    m_group.Reset();
    m_properties.Reset();
    m_browse.Reset();
    m_server.Reset();
    m_hGroup = 0;
}

// Builds the message in up to three parts: the fixed first line, the failure's own words and a
// hint chosen by code. For why "connection refused" the first word is all letters, so the text
// gets "Connection refused."; for "plc7.local not found" the first word holds a digit and dots, so
// only a closing period is added.
std::string ConnectFailureText(const std::string& location, HRESULT hr, const std::string& why) {
    namespace oc = orvalis::opc::client;
    std::string text = Format(Ids::ConnectFailed, location);
    std::string reason = why;
    if (!reason.empty()) {
        // A sentence starts upper case, unless it starts with a host's name or address.
        const std::string first = reason.substr(0, reason.find(' '));
        if (std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isalpha(c); }))
            reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        if (reason.back() != '.')
            reason += '.';
    }
    std::string hint;
    // Only these four client-layer codes get a hint; the UNAVAILABLE hint names the port currently
    // set, not necessarily the one the failed attempt used.
    if (hr == oc::OPCCLIENT_E_HOSTNOTFOUND)
        hint = "Check the server's name under File > OPC Server.";
    else if (hr == oc::OPCCLIENT_E_UNAVAILABLE)
        hint = "Check that the OPC server is running on that computer and that its OPC UA port is " +
               std::to_string(oc::ServerPortSetting()) + ".";
    else if (hr == oc::OPCCLIENT_E_TIMEOUT)
        hint = "The computer did not answer in time: check its name and the network.";
    else if (hr == oc::OPCCLIENT_E_PROTOCOL)
        hint = "Something answers at that address, but not as an OPC UA server does.";
    // With neither words nor a hint the hex code is the only reason shown, e.g. "...could not be
    // reached (error 0x80004005)."
    if (reason.empty() && hint.empty())
        reason = "The server could not be reached (error 0x" + Hex(hr) + ").";
    text += "\n\n" + reason;
    if (!hint.empty())
        text += (reason.empty() ? "" : "\n") + hint;
    return text;
}

ConnectResult OpcSession::Connect(const std::string& location, bool manualTags, DWORD updateRate) {
    ConnectResult result;
    // Any previous connection is dropped even when this call then fails, so a failed Connect
    // always leaves the session disconnected.
    Disconnect();
    // An empty location is refused before the connector is called.
    if (location.empty()) {
        result.log.push_back(String(Ids::LocationEmpty));
        result.messages.push_back(Format(Ids::ConnectFailed, location) +
                                  "\n\nNo server is chosen: choose one under File > OPC Server.");
        return result;
    }
    // Each failure path goes through here: the user's message, a log line in a fixed format with
    // the code and location, and a Disconnect that releases whatever was obtained so far.
    auto fail = [&](HRESULT hr, const std::string& why) {
        result.messages.push_back(ConnectFailureText(location, hr, why));
        result.log.push_back("CGlasspaneDoc::DCOMInit:  pS.CoCreateInstance failed!  hr=0x" + Hex(hr) +
                             "   szProgId=" + String(Ids::ServerProgId) + "  szServerLocation=" + location +
                             (why.empty() ? std::string() : "  (" + why + ")"));
        Disconnect();
        return result;
    };
    std::string why;
    HRESULT hr = m_connector(location, m_server.ReleaseAndGetAddressOf(), &why);
    if (FAILED(hr) || !m_server)
        return fail(FAILED(hr) ? hr : E_FAIL, why);

    if (!manualTags)
        m_server.As(IID_IOPCBrowseServerAddressSpace, &m_browse);

    FLOAT deadband = 0.0f;
    DWORD revised = 0;
    // The group is created active at the requested rate, with no time bias and zero deadband; the
    // server may revise the rate, and the revised value is what result.revisedRate reports.
    hr = m_server->AddGroup(kGroupName, kTrue, updateRate, 0, nullptr, &deadband, 0, &m_hGroup, &revised,
                            IID_IUnknown, m_group.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !m_group)
        return fail(FAILED(hr) ? hr : E_FAIL, "the server refused the viewer's group");
    m_server.As(IID_IOPCItemProperties, &m_properties);
    m_group.As(IID_IOPCItemMgt, &m_items);
    m_group.As(IID_IOPCSyncIO, &m_sync);
    m_group.As(IID_IOPCGroupStateMgt, &m_state);
    // All four interfaces are needed by later calls, so a server lacking any one of them fails the
    // whole connect.
    if (!m_properties || !m_items || !m_sync || !m_state)
        return fail(E_NOINTERFACE, "the server lacks an interface the viewer needs");
    result.connected = true;
    result.revisedRate = revised;
    if (m_browse)
        result.tree = BrowseBranch(TagBrowser::kRootId, false);
    return result;
}

std::vector<BrowseNode> OpcSession::BrowseBranch(const std::string& id, bool deep,
                                                 const std::function<void(const std::string&)>& progress) {
    if (!m_browse)
        return {};
    // From the root whatever a previous browse left behind, then down to the branch.
    if (FAILED(m_browse->ChangeBrowsePosition(OPC_BROWSE_TO, id.c_str())))
        return {};
    // Browsing leaves the server's position inside the branch; the next BrowseBranch moves
    // absolutely again, so nothing depends on where it stopped.
    return BrowseLevel(0, deep, progress);
}

bool OpcSession::ServerRunning() {
    if (!m_server)
        return false;
    OPCSERVERSTATUS* status = nullptr;
    HRESULT hr = m_server->GetStatus(&status);
    // A status in communication fault counts as not running, as does a failed call or a null
    // status.
    bool running = SUCCEEDED(hr) && status && status->dwServerState != OPC_STATUS_COMM_FAULT;
    if (status) {
        // The status struct and its vendor string are both server-allocated and freed separately.
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    return running;
}

std::vector<std::string> OpcSession::Names(DWORD filter) {
    std::vector<std::string> names;
    ComPtr<IEnumString> list;
    if (FAILED(m_browse->BrowseOPCItemIDs(filter, "*", VT_EMPTY, 0, list.ReleaseAndGetAddressOf())) || !list)
        return names;
    for (;;) {
        LPOLESTR batch[256] = {};
        ULONG fetched = 0;
        // Names come in batches of up to 256; each string is freed after it is copied. With 300
        // names the first call fetches 256 with S_OK and the second 44 with S_FALSE, which ends
        // the loop.
        HRESULT hr = list->Next(256, batch, &fetched);
        for (ULONG i = 0; i < fetched; ++i) {
            if (batch[i])
                names.emplace_back(batch[i]);
            CoTaskMemFree(batch[i]);
        }
        if (hr != S_OK || fetched == 0)
            break;
    }
    return names;
}

std::vector<BrowseNode> OpcSession::BrowseLevel(int depth, bool deep,
                                                const std::function<void(const std::string&)>& progress) {
    std::vector<BrowseNode> level;
    // Recursion stops past kMaxBrowseDepth, so a server whose branches lead back into themselves
    // still yields a finite tree.
    if (depth > kMaxBrowseDepth)
        return level;
    // GetItemID turns a name at the current browse position into its full id; the name is copied
    // because the call takes a mutable buffer, and a failed lookup gives an empty id.
    auto fullId = [&](const std::string& name) {
        std::string buffer = name;
        LPWSTR id = nullptr;
        std::string out;
        if (SUCCEEDED(m_browse->GetItemID(buffer.data(), &id)) && id)
            out = id;
        CoTaskMemFree(id);
        return out;
    };
    for (const std::string& name : Names(OPC_BRANCH)) {
        // Entries named "#" are skipped at both branch and leaf level.
        if (name == "#")
            continue;
        // The last field is `deep` for a branch, so top-level branches listed shallowly carry
        // false, and true for every leaf.
        BrowseNode node{name, fullId(name), false, {}, deep};
        if (deep) {
            if (progress)
                progress(name);
            if (SUCCEEDED(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, name.c_str()))) {
                node.children = BrowseLevel(depth + 1, deep, progress);
                // Stepping back up only after a successful step down keeps the browse position at
                // this level for the next sibling; a branch that cannot be entered keeps no
                // children.
                m_browse->ChangeBrowsePosition(OPC_BROWSE_UP, "");
            }
        }
        level.push_back(std::move(node));
    }
    for (const std::string& name : Names(OPC_LEAF)) {
        if (name == "#")
            continue;
        level.push_back(BrowseNode{name, fullId(name), true, {}, true});
    }
    return level;
}

// ---------------------------------------------------------------------------------------------
// Sink

HRESULT OpcSession::Advise(ScanList& list, std::uint32_t generation, std::function<void()> wake) {
    // Any earlier sink is unadvised first, so at most one sink is advised at a time.
    Unadvise();
    if (!m_group)
        return E_FAIL;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = m_group.As(IID_IConnectionPointContainer, &container);
    if (FAILED(hr))
        return hr;
    hr = container->FindConnectionPoint(IID_IOPCDataCallback, m_point.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !m_point)
        return FAILED(hr) ? hr : E_FAIL;
    m_sink = DataSink::Create(list, generation, std::move(wake));
    hr = m_point->Advise(static_cast<IOPCDataCallback*>(m_sink.Get()), &m_cookie);
    // On failure the sink and point are dropped so a later Unadvise has no cookie or point to
    // undo.
    if (FAILED(hr)) {
        m_sink.Reset();
        m_point.Reset();
    }
    return hr;
}

void OpcSession::Unadvise() {
    // Closing before Unadvise makes callbacks that are already running return at once, even before
    // the server stops calling.
    if (m_sink)
        m_sink->Close();
    if (m_point && m_cookie)
        m_point->Unadvise(m_cookie);
    // The cookie and point are cleared whether or not the server's Unadvise succeeded, so the
    // session never tries to unadvise the same cookie twice.
    m_cookie = 0;
    m_point.Reset();
    m_sink.Reset();
}

// ---------------------------------------------------------------------------------------------
// Items

AddResult OpcSession::AddItems(const std::vector<std::string>& ids, std::uint32_t firstHandle) {
    std::vector<AddRequest> items;
    items.reserve(ids.size());
    // Handles are numbered in order: ids {a, b, c} with firstHandle 10 get 10, 11 and 12.
    for (const std::string& id : ids)
        items.push_back({id, firstHandle++});
    return AddItems(items);
}

AddResult OpcSession::AddItems(const std::vector<AddRequest>& items) {
    AddResult result;
    auto refuse = [&result](const std::string& id, std::uint32_t clientHandle) {
        result.returned.push_back(id);
        result.refusedHandles.push_back(clientHandle);
    };
    // Without the needed interfaces every request is refused, with no message.
    if (!m_properties || !m_items) {
        for (const AddRequest& r : items)
            refuse(r.id, r.clientHandle);
        return result;
    }
    std::vector<ScanRow> candidates;
    for (const AddRequest& request : items) {
        const std::string& id = request.id;
        const std::uint32_t clientHandle = request.clientHandle;
        std::string buffer = id;
        // Of the four properties only the data type (index 0) and the access rights (index 3) are
        // used below.
        DWORD props[4] = {OPC_PROP_CDT, OPC_PROP_VALUE, OPC_PROP_TIME, OPC_PROP_RIGHTS};
        VARIANT* data = nullptr;
        HRESULT* errors = nullptr;
        HRESULT hr = m_properties->GetItemProperties(buffer.data(), 4, props, &data, &errors);
        // A tag whose properties cannot be read gets a message and goes back to the browser; the
        // rest of the batch continues.
        if (FAILED(hr) || !data) {
            FreeProperties(4, data, errors);
            result.messages.push_back(String(Ids::BadPoint));
            refuse(id, clientHandle);
            continue;
        }
        ScanRow row;
        row.id = id;
        row.clientHandle = clientHandle;
        // The item's own data type becomes its requested type; VT_EMPTY is requested when the type
        // cannot be read, and the server then chooses the type.
        row.vt = (errors && FAILED(errors[0])) ? static_cast<VARTYPE>(VT_EMPTY)
                                               : static_cast<VARTYPE>(AsLong(data[0]));
        row.access = (errors && FAILED(errors[3])) ? "" : AccessText(AsLong(data[3]));
        FreeProperties(4, data, errors);
        candidates.push_back(std::move(row));
    }
    if (candidates.empty())
        return result;

    // The item ids and the empty access path live in these locals because OPCITEMDEF holds raw,
    // non-const pointers into them; they must outlive the AddItems call.
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (const ScanRow& r : candidates)
        names.push_back(r.id);
    std::vector<OPCITEMDEF> defs(candidates.size());
    std::string emptyPath;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        defs[i].szAccessPath = emptyPath.data();
        defs[i].szItemID = names[i].data();
        defs[i].bActive = kTrue;
        defs[i].hClient = candidates[i].clientHandle;
        defs[i].vtRequestedDataType = candidates[i].vt;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    HRESULT hr = m_items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors);
    if (FAILED(hr) || !results || !errors) {
        // The batch ends without a message; the tags stay in the browser.
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        for (const ScanRow& r : candidates)
            refuse(r.id, r.clientHandle);
        return result;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Any code other than S_OK, success codes included, refuses the item with a message naming
        // it.
        if (errors[i] != S_OK) {
            result.messages.push_back(Format(Ids::PointRejected, candidates[i].id));
            refuse(candidates[i].id, candidates[i].clientHandle);
            continue;
        }
        ScanRow row = std::move(candidates[i]);
        row.serverHandle = results[i].hServer;
        row.quality = kQualityInitial;
        row.active = true;
        result.rows.push_back(std::move(row));
    }
    // Each result's blob is freed before its array, accepted or not.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        CoTaskMemFree(results[i].pBlob);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return result;
}

RemoveResult OpcSession::RemoveItems(const std::vector<RemoveRequest>& rows) {
    RemoveResult result;
    if (rows.empty())
        return result;
    // Rows with no server side are reported removed without any call, so the caller can drop them.
    if (!m_items) {
        // Without a server there is nothing to let go of; the rows simply leave.
        for (const RemoveRequest& r : rows)
            result.removedHandles.push_back(r.clientHandle);
        return result;
    }
    std::vector<OPCHANDLE> handles;
    handles.reserve(rows.size());
    for (const RemoveRequest& r : rows)
        handles.push_back(r.serverHandle);
    HRESULT* errors = nullptr;
    HRESULT hr = m_items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
    // When the whole call fails, no handle counts as removed: each row gets a message and stays.
    if (FAILED(hr) || !errors) {
        CoTaskMemFree(errors);
        for (const RemoveRequest& r : rows)
            result.messages.push_back(Format(Ids::RemoveFromServerFailed, static_cast<long>(r.row)));
        return result;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (errors[i] != S_OK)
            result.messages.push_back(Format(Ids::RemoveFromServerFailed, static_cast<long>(rows[i].row)));
        else
            result.removedHandles.push_back(rows[i].clientHandle);
    }
    CoTaskMemFree(errors);
    return result;
}

void OpcSession::SetActive(const std::vector<std::uint32_t>& serverHandles, bool active) {
    if (!m_items)
        return;
    // One call per handle, so the state of each item is set on its own; per-item errors are freed
    // without being looked at.
    for (std::uint32_t h : serverHandles) {
        OPCHANDLE handle = h;
        HRESULT* errors = nullptr;
        m_items->SetActiveState(1, &handle, active ? kTrue : kFalse, &errors);
        CoTaskMemFree(errors);
    }
}

std::vector<ItemUpdate> OpcSession::Read(ReadSource source,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items) {
    std::vector<ItemUpdate> updates;
    if (!m_sync || items.empty())
        return updates;
    std::vector<OPCHANDLE> handles;
    handles.reserve(items.size());
    // Each pair is (server handle, client handle); the server handles go to the call and the
    // client handle labels the update.
    for (const auto& [server, client] : items)
        handles.push_back(server);
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    const OPCDATASOURCE ds = source == ReadSource::Device ? OPC_DS_DEVICE : OPC_DS_CACHE;
    HRESULT hr = m_sync->Read(ds, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
    if (SUCCEEDED(hr) && states && errors) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Only items read without an error become updates, with the quality filter off, so a
            // value of bad quality is still shown.
            if (SUCCEEDED(errors[i]))
                updates.push_back(MakeUpdate(items[i].second, states[i].vDataValue, states[i].wQuality,
                                             FileTimeToUnixMillis(states[i].ftTimeStamp), errors[i], false));
        }
    }
    // Every returned variant is cleared, including those of failed items, before the state array
    // is freed.
    if (states) {
        for (std::size_t i = 0; i < items.size(); ++i)
            VariantClear(&states[i].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return updates;
}

std::string OpcSession::ServerErrorText(HRESULT code) {
    // S_FALSE is treated as having no text of its own, and without a server there is no one to
    // ask.
    if (!m_server || code == S_FALSE)
        return {};
    LPWSTR text = nullptr;
    std::string out;
    if (SUCCEEDED(m_server->GetErrorString(code, LOCALE_USER_DEFAULT, &text)) && text)
        out = text;
    CoTaskMemFree(text);
    return out;
}

std::optional<std::string> OpcSession::WriteOne(std::uint32_t serverHandle, const VARIANT& value,
                                                const std::string& id) {
    if (!m_sync)
        return String(Ids::WriteUnexpected);
    OPCHANDLE handle = serverHandle;
    Variant copy(value);
    HRESULT* errors = nullptr;
    HRESULT hr = m_sync->Write(1, &handle, &copy, &errors);
    // When the call itself fails there is no per-item code, so S_OK stands in and WriteOneMessage
    // decides from hr.
    HRESULT item = (SUCCEEDED(hr) && errors) ? errors[0] : S_OK;
    CoTaskMemFree(errors);
    return WriteOneMessage(hr, item, WriteFailure{id, item, ServerErrorText(item)});
}

std::optional<std::string> OpcSession::WriteMany(const std::vector<std::uint32_t>& serverHandles,
                                                 const std::vector<std::string>& texts,
                                                 const std::vector<std::string>& ids) {
    if (!m_sync)
        return String(Ids::WriteUnexpected);
    std::vector<OPCHANDLE> handles(serverHandles.begin(), serverHandles.end());
    std::vector<Variant> values;
    values.reserve(texts.size());
    // Each value goes to the server as text built from its string.
    for (const std::string& t : texts)
        values.emplace_back(std::string_view(t));
    HRESULT* errors = nullptr;
    HRESULT hr = m_sync->Write(static_cast<DWORD>(handles.size()), handles.data(), values.data(), &errors);
    std::vector<HRESULT> codes;
    // When the call fails, codes stays empty: no per-item failures are listed, and
    // WriteManyMessage decides from hr alone.
    if (SUCCEEDED(hr) && errors)
        codes.assign(errors, errors + handles.size());
    CoTaskMemFree(errors);
    std::vector<WriteFailure> failures;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != S_OK)
            failures.push_back(
                {i < ids.size() ? ids[i] : std::string(), codes[i], ServerErrorText(codes[i])});
    }
    return WriteManyMessage(hr, codes, failures);
}

DWORD OpcSession::UpdateRate() {
    if (!m_state)
        return 0;
    DWORD rate = 0, lcid = 0;
    BOOL active = kFalse;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0, server = 0;
    // GetState fills every out parameter; only the rate is used, and the server-allocated group
    // name is freed.
    HRESULT hr = m_state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server);
    CoTaskMemFree(name);
    return SUCCEEDED(hr) ? rate : 0;
}

DWORD OpcSession::SetUpdateRate(DWORD requested) {
    if (!m_state)
        return 0;
    DWORD revised = 0;
    // Only the rate is passed; the other state arguments are null, so only the rate is asked to
    // change.
    HRESULT hr = m_state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr);
    return SUCCEEDED(hr) ? revised : 0;
}

std::string OpcSession::ToolTip(const std::string& id) {
    if (!m_properties)
        return {};
    std::string buffer = id;
    DWORD prop = OPC_PROP_IMAGEFILE;
    VARIANT* data = nullptr;
    HRESULT* errors = nullptr;
    std::string text;
    HRESULT hr = m_properties->GetItemProperties(buffer.data(), 1, &prop, &data, &errors);
    // The text is taken only when the call, the data and the item's own code all succeed;
    // otherwise the tip is empty.
    if (SUCCEEDED(hr) && data && (!errors || SUCCEEDED(errors[0])))
        VariantToText(data[0], &text);
    FreeProperties(1, data, errors);
    // The tip is cut to its first 80 bytes.
    if (text.size() > 80)
        text.resize(80);
    return text;
}

}  // namespace orvalis::viewer
