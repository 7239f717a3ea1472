#pragma once
// A group: one OPC UA subscription, one monitored item per item, and the connection point
// through which its data changes reach the client's IOPCDataCallback.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "opc/client/opc_da.h"
#include "opc/client/ua_channel.h"
#include "opc/client/wire.h"

namespace orvalis::opc::client {

class OpcServer;
struct ServerLink;

class OpcGroup final : public IOPCItemMgt,
                       public IOPCSyncIO,
                       public IOPCGroupStateMgt,
                       public IConnectionPointContainer,
                       public IConnectionPoint {
  public:
    OpcGroup(std::shared_ptr<ServerLink> link, OPCHANDLE hServer, std::string name, BOOL active, DWORD rate,
             OPCHANDLE hClient, LONG timeBias, FLOAT deadband, DWORD lcid);

    // Creates the group's subscription on the current session; the granted rate in *revised.
    HRESULT Start(DWORD* revised);
    // The session is gone: every active item reports the gap (quality comm failure).
    void ConnectionLost();
    // A new session: subscription and monitored items again, values follow by themselves.
    void Restore();
    // Deletes the subscription (RemoveGroup); the object stays until released.
    void Stop();
    // A publish response for this group's subscription (network thread).
    void OnNotification(const ua::NotificationMessage& message);
    bool TryAddRef();
    std::uint32_t SubscriptionId() const;
    std::string Name() const {
        std::lock_guard lock(mu_);
        return name_;
    }
    OPCHANDLE ServerHandle() const { return hServer_; }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    // IOPCItemMgt
    HRESULT AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                     HRESULT** ppErrors) override;
    HRESULT ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                          OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) override;
    HRESULT RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
    HRESULT SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
    HRESULT SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                             HRESULT** ppErrors) override;
    HRESULT SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                         HRESULT** ppErrors) override;

    // IOPCSyncIO
    HRESULT Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                 HRESULT** ppErrors) override;
    HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;

    // IOPCGroupStateMgt
    HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                     FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                     OPCHANDLE* phServerGroup) override;
    HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                     FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
    HRESULT SetName(LPCWSTR szName) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
    // IConnectionPoint (the group's one connection point, for IOPCDataCallback)
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;

  private:
    ~OpcGroup();

    struct Item {
        OPCHANDLE hClient = 0;
        std::string id;
        ua::NodeId node;
        VARTYPE canonical = VT_EMPTY;
        VARTYPE requested = VT_EMPTY;
        DWORD rights = 0;
        bool active = true;
        std::uint32_t monitoredId = 0;
    };
    struct Validated {
        HRESULT hr = S_OK;
        ua::NodeId node;
        VARTYPE canonical = VT_EMPTY;
        DWORD rights = 0;
    };
    using ItemMap = std::unordered_map<OPCHANDLE, Item>;
    // Calls fn(position, item) under the lock for each handle that names an item and keeps what it
    // returns as that item's error; the others get OPC_E_INVALIDHANDLE. The errors are the
    // caller's (CoTaskMemFree).
    template <class Fn>
    HRESULT* ForEachItem(DWORD count, const OPCHANDLE* handles, Fn&& fn);
    HRESULT Validate(DWORD count, const OPCITEMDEF* defs, std::vector<Validated>* out);
    // Monitored items for the given items (server handles) on the current subscription.
    HRESULT CreateMonitored(const std::shared_ptr<UaChannel>& channel, const std::vector<OPCHANDLE>& handles,
                            std::vector<HRESULT>* results);
    HRESULT CreateSubscription(const std::shared_ptr<UaChannel>& channel, DWORD rate, bool active,
                               std::uint32_t* id, DWORD* revised);
    HRESULT SetMonitoring(const std::vector<std::uint32_t>& ids, bool active);
    // Delivers values to the advised sink (network thread), one call at a time.
    void Deliver(std::vector<OPCHANDLE>& clients, std::vector<Variant>& values, std::vector<WORD>& qualities,
                 std::vector<FILETIME>& times, std::vector<HRESULT>& errors);
    LCID Locale() const;

    std::atomic<ULONG> refs_{0};
    const std::shared_ptr<ServerLink> link_;
    const OPCHANDLE hServer_;

    mutable std::mutex mu_;  // everything below but the sink
    std::string name_;
    BOOL active_;
    DWORD rate_;
    OPCHANDLE hClientGroup_;
    LONG timeBias_;
    FLOAT deadband_;
    DWORD lcid_;
    bool removed_ = false;
    std::uint32_t subscriptionId_ = 0;
    ItemMap items_;
    OPCHANDLE nextItem_ = 0;

    // The sink: sinkMu_ is held around every call into it, so that Unadvise returns only when
    // no call is under way and none will follow.
    std::recursive_mutex sinkMu_;
    ComPtr<IOPCDataCallback> sink_;
    DWORD cookie_ = 0;
};

}  // namespace orvalis::opc::client
