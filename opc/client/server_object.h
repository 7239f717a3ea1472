#pragma once
// The server object behind IOPCServer, IOPCBrowseServerAddressSpace and IOPCItemProperties:
// one OPC UA session, kept alive and restored by a supervising thread, and the publishing
// loop that feeds every group's subscription.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "opc/client/connection.h"
#include "opc/client/opc_da.h"
#include "opc/client/ua_channel.h"
#include "opc/client/wire.h"

namespace orvalis::opc::client {

class OpcGroup;
class OpcServer;

// How a group reaches its server: the server clears it first thing when it goes, so a group
// that outlives its server (the client released the server first) fails its calls instead of
// touching a server that is gone. Groups hold no reference on the server.
struct ServerLink {
    std::mutex mu;
    OpcServer* server = nullptr;
    // The server with one reference, or null once it is gone.
    ComPtr<OpcServer> Get();
};

class OpcServer final : public IOPCServer, public IOPCBrowseServerAddressSpace, public IOPCItemProperties {
  public:
    // Connects; on success the object holds no reference yet (the caller's QueryInterface takes it).
    static HRESULT Create(const ServerConnectionOptions& options, OpcServer** out, std::string* error);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    // AddRef unless the object is already being destroyed.
    bool TryAddRef();

    // IOPCServer
    HRESULT AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                     LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                     DWORD* pRevisedUpdateRate, REFIID riid, IUnknown** ppUnk) override;
    HRESULT GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) override;
    HRESULT GetStatus(OPCSERVERSTATUS** ppServerStatus) override;
    HRESULT RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) override;

    // IOPCBrowseServerAddressSpace
    HRESULT QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) override;
    HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
    HRESULT BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                             VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                             IEnumString** ppIEnumString) override;
    HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) override;
    HRESULT BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) override;

    // IOPCItemProperties
    HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                     LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) override;
    HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                              HRESULT** ppErrors) override;
    HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                          HRESULT** ppErrors) override;

    // For the groups.
    std::shared_ptr<UaChannel> Channel();
    std::chrono::milliseconds RequestTimeout() const { return options_.requestTimeout; }
    ua::NodeId ItemIdToNodeId(std::string_view id) const;
    std::string NodeIdToItemId(const ua::NodeId& node) const;
    // Keeps Publish requests outstanding while any subscription exists.
    void EnsurePublishing();
    void UnregisterGroup(OpcGroup* group);

  private:
    explicit OpcServer(const ServerConnectionOptions& options);
    ~OpcServer();

    HRESULT OpenChannel(std::string* error);
    void Supervise();
    void OnPublish(Reply& reply);
    void PostPublish(const std::shared_ptr<UaChannel>& channel);

    struct Child {
        std::string name;
        ua::NodeId node;
        bool branch = false;
    };
    HRESULT Children(const ua::NodeId& node, bool fresh, std::vector<Child>** out);
    HRESULT BrowseAll(const ua::BrowseDescription& what, std::vector<ua::ReferenceDescription>* out);
    HRESULT FindChild(const std::string& name, Child* out);
    HRESULT PropertyNodes(const ua::NodeId& node, std::map<DWORD, ua::NodeId>* out);
    HRESULT ReadAttributes(const std::vector<WireReadValueId>& ids, double maxAge,
                           std::vector<ua::DataValue>* out);

    std::atomic<ULONG> refs_{0};
    std::shared_ptr<ServerLink> link_;
    const ServerConnectionOptions options_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string endpointUrl_;
    ua::DateTime startTime_ = 0;

    // Connection state; mu_ guards everything below.
    std::mutex mu_;
    std::condition_variable cv_;
    std::shared_ptr<UaChannel> channel_;
    bool lost_ = false;
    bool stop_ = false;
    std::thread supervisor_;
    std::unordered_map<OPCHANDLE, OpcGroup*> groups_;
    OPCHANDLE nextGroup_ = 0;
    int publishInFlight_ = 0;
    std::vector<ua::SubscriptionAcknowledgement> acks_;
    std::string vendor_;

    // Browsing: one position per server object, as in OPC DA. browseMu_ guards it.
    std::mutex browseMu_;
    std::vector<ua::NodeId> position_;
    std::map<std::string, std::vector<Child>> childCache_;
};

// "ns=2;s=x", "ns=0;i=85" ... and back; nullopt-free: text that is not a NodeId's form is a
// string identifier in the item namespace.
bool ParseNodeIdText(std::string_view text, ua::NodeId* out);
std::string NodeIdText(const ua::NodeId& node);
// OPC DA's name filter: "*" any run, "?" any one character, "#" any digit, [..] a set.
bool MatchFilter(std::string_view name, std::string_view filter);

}  // namespace orvalis::opc::client
