// The nodes clients see: a few fixed nodes of namespace 0 (Root, Objects, the Server object with
// its status, namespaces and capabilities) and the callback's folders and items in namespace 1,
// found through its browser and item lookup rather than copied. Properties of items and folders
// (the callback's property ids from 5001) live in namespace 2 as "<property id>:<item id>".

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "opc/server/convert.h"
#include "opc/server/server.h"
#include "opc/ua/status.h"

namespace orvalis::opc::server {

namespace {

using B = ua::BuiltinType;
// Items and folders of the callback live here with string NodeIds holding the callback's item id.
constexpr std::uint16_t kItemNs = 1;
// BrowseNode builds property ids in this namespace and ParseProperty splits them back; both depend
// on the same "<pid>:<item id>" text.
constexpr std::uint16_t kPropertyNs = 2;

// Reference types and their supertypes, enough to filter hierarchical browsing.
constexpr std::uint32_t kReferences = 31, kNonHierarchical = 32, kHierarchical = 33, kHasChild = 34,
                        kOrganizes = 35, kHasTypeDefinition = 40, kAggregates = 44, kHasSubtype = 45,
                        kHasProperty = 46, kHasComponent = 47;
// Gives the direct supertype of each reference type the server uses and 0 at the top or for
// unknown types; the chain from 46 climbs 44, 34, 33, 31, then 0.
std::uint32_t ParentType(std::uint32_t t) {
    switch (t) {
        case kNonHierarchical:
        case kHierarchical:
            return kReferences;
        case kHasChild:
        case kOrganizes:
            return kHierarchical;
        case kAggregates:
        case kHasSubtype:
            return kHasChild;
        case kHasProperty:
        case kHasComponent:
            return kAggregates;
        case kHasTypeDefinition:
            return kNonHierarchical;
        default:
            return 0;
    }
}
// A null wanted id accepts any type; otherwise the loop compares the type itself and, when
// subtypes are allowed, each ancestor. Type 47 against wanted 33 with subtypes walks 47, 44, 34,
// 33 and matches; without subtypes only 47 is compared and it fails. A wanted id outside namespace
// 0 or not numeric never matches.
bool Matches(std::uint32_t type, const ua::NodeId& wanted, bool subtypes) {
    if (wanted.IsNull())
        return true;
    if (wanted.ns != 0 || wanted.type != ua::IdType::Numeric)
        return false;
    for (std::uint32_t t = type; t != 0; t = subtypes ? ParentType(t) : 0)
        if (t == wanted.numeric)
            return true;
    return false;
}

// These values go out as node classes and also serve as bits tested against a browse request's
// nodeClassMask.
enum NodeClass : std::int32_t { kObject = 1, kVariable = 2 };

// A forward reference from a fixed node: its reference type and the numeric id of its target, both
// in namespace 0.
struct FixedRef {
    std::uint32_t type;
    std::uint32_t target;
};
// One node of namespace 0; dataType and valueRank are read only for variables, and objects hold 0
// there.
struct FixedNode {
    std::uint32_t id;
    NodeClass nodeClass;
    const char* name;
    std::uint32_t typeDefinition;
    std::uint32_t dataType;  // variables
    std::int32_t valueRank;
    std::vector<FixedRef> refs;  // forward references
};

// Built once on first call, as a function-local static. Only forward references are stored;
// ParentOf finds inverse ones by searching these lists, so a node listed under two parents would
// report only the first.
const std::vector<FixedNode>& FixedNodes() {
    static const std::vector<FixedNode> nodes = {
        {84, kObject, "Root", 61, 0, 0, {{kOrganizes, 85}, {kOrganizes, 86}, {kOrganizes, 87}}},
        {85, kObject, "Objects", 61, 0, 0, {{kOrganizes, 2253}}},
        {86, kObject, "Types", 61, 0, 0, {}},
        {87, kObject, "Views", 61, 0, 0, {}},
        {2253,
         kObject,
         "Server",
         2004,
         0,
         0,
         {{kHasProperty, 2254},
          {kHasProperty, 2255},
          {kHasComponent, 2256},
          {kHasComponent, 2268},
          {kHasProperty, 2267},
          {kHasComponent, 2274},
          {kHasComponent, 2295},
          {kHasComponent, 2296},
          {kHasProperty, 2994}}},
        {2254, kVariable, "ServerArray", 68, 12, 1, {}},
        {2255, kVariable, "NamespaceArray", 68, 12, 1, {}},
        {2267, kVariable, "ServiceLevel", 68, 3, -1, {}},
        {2256,
         kVariable,
         "ServerStatus",
         2138,
         862,
         -1,
         {{kHasComponent, 2257},
          {kHasComponent, 2258},
          {kHasComponent, 2259},
          {kHasComponent, 2260},
          {kHasComponent, 2992},
          {kHasComponent, 2993}}},
        {2257, kVariable, "StartTime", 63, 294, -1, {}},
        {2258, kVariable, "CurrentTime", 63, 294, -1, {}},
        {2259, kVariable, "State", 63, 852, -1, {}},
        {2260,
         kVariable,
         "BuildInfo",
         3051,
         338,
         -1,
         {{kHasComponent, 2262},
          {kHasComponent, 2263},
          {kHasComponent, 2261},
          {kHasComponent, 2264},
          {kHasComponent, 2265},
          {kHasComponent, 2266}}},
        {2261, kVariable, "ProductName", 63, 12, -1, {}},
        {2262, kVariable, "ProductUri", 63, 12, -1, {}},
        {2263, kVariable, "ManufacturerName", 63, 12, -1, {}},
        {2264, kVariable, "SoftwareVersion", 63, 12, -1, {}},
        {2265, kVariable, "BuildNumber", 63, 12, -1, {}},
        {2266, kVariable, "BuildDate", 63, 294, -1, {}},
        {2992, kVariable, "SecondsTillShutdown", 63, 7, -1, {}},
        {2993, kVariable, "ShutdownReason", 63, 21, -1, {}},
        {2268,
         kObject,
         "ServerCapabilities",
         2013,
         0,
         0,
         {{kHasProperty, 2269},
          {kHasProperty, 2271},
          {kHasProperty, 2272},
          {kHasProperty, 2735},
          {kHasProperty, 2736},
          {kHasProperty, 2737},
          {kHasProperty, 11702},
          {kHasProperty, 11703},
          {kHasComponent, 11704}}},
        {2269, kVariable, "ServerProfileArray", 68, 12, 1, {}},
        {2271, kVariable, "LocaleIdArray", 68, 295, 1, {}},
        {2272, kVariable, "MinSupportedSampleRate", 68, 290, -1, {}},
        {2735, kVariable, "MaxBrowseContinuationPoints", 68, 5, -1, {}},
        {2736, kVariable, "MaxQueryContinuationPoints", 68, 5, -1, {}},
        {2737, kVariable, "MaxHistoryContinuationPoints", 68, 5, -1, {}},
        {11702, kVariable, "MaxArrayLength", 68, 7, -1, {}},
        {11703, kVariable, "MaxStringLength", 68, 7, -1, {}},
        {11704,
         kObject,
         "OperationLimits",
         11564,
         0,
         0,
         {{kHasProperty, 11705},
          {kHasProperty, 11707},
          {kHasProperty, 11710},
          {kHasProperty, 11712},
          {kHasProperty, 11714}}},
        // Diagnostics: the summary counts what the server has seen since it started.
        {2274, kObject, "ServerDiagnostics", 2020, 0, 0, {{kHasComponent, 2275}, {kHasProperty, 2294}}},
        {2275,
         kVariable,
         "ServerDiagnosticsSummary",
         2150,
         859,
         -1,
         {{kHasComponent, 2276},
          {kHasComponent, 2277},
          {kHasComponent, 2278},
          {kHasComponent, 2279},
          {kHasComponent, 3705},
          {kHasComponent, 2281},
          {kHasComponent, 2282},
          {kHasComponent, 2285},
          {kHasComponent, 2286},
          {kHasComponent, 2284},
          {kHasComponent, 2287},
          {kHasComponent, 2288}}},
        {2276, kVariable, "ServerViewCount", 63, 7, -1, {}},
        {2277, kVariable, "CurrentSessionCount", 63, 7, -1, {}},
        {2278, kVariable, "CumulatedSessionCount", 63, 7, -1, {}},
        {2279, kVariable, "SecurityRejectedSessionCount", 63, 7, -1, {}},
        {3705, kVariable, "RejectedSessionCount", 63, 7, -1, {}},
        {2281, kVariable, "SessionTimeoutCount", 63, 7, -1, {}},
        {2282, kVariable, "SessionAbortCount", 63, 7, -1, {}},
        {2285, kVariable, "CurrentSubscriptionCount", 63, 7, -1, {}},
        {2286, kVariable, "CumulatedSubscriptionCount", 63, 7, -1, {}},
        {2284, kVariable, "PublishingIntervalCount", 63, 7, -1, {}},
        {2287, kVariable, "SecurityRejectedRequestsCount", 63, 7, -1, {}},
        {2288, kVariable, "RejectedRequestsCount", 63, 7, -1, {}},
        {2294, kVariable, "EnabledFlag", 68, 1, -1, {}},
        {2295, kObject, "VendorServerInfo", 2033, 0, 0, {}},
        {2296, kObject, "ServerRedundancy", 2034, 0, 0, {{kHasProperty, 3709}}},
        {3709, kVariable, "RedundancySupport", 68, 851, -1, {}},
        {2994, kVariable, "Auditing", 68, 1, -1, {}},
        {11705, kVariable, "MaxNodesPerRead", 68, 7, -1, {}},
        {11707, kVariable, "MaxNodesPerWrite", 68, 7, -1, {}},
        {11710, kVariable, "MaxNodesPerBrowse", 68, 7, -1, {}},
        {11712, kVariable, "MaxNodesPerTranslateBrowsePathsToNodeIds", 68, 7, -1, {}},
        {11714, kVariable, "MaxMonitoredItemsPerCall", 68, 7, -1, {}},
    };
    return nodes;
}

// Accepts only numeric ids of namespace 0 and searches the table linearly.
const FixedNode* FindFixed(const ua::NodeId& id) {
    if (id.ns != 0 || id.type != ua::IdType::Numeric)
        return nullptr;
    for (const auto& n : FixedNodes())
        if (n.id == id.numeric)
            return &n;
    return nullptr;
}

// Returns the first fixed node that lists id as a forward target and stores that reference's type;
// Root (84) is nobody's target, so it gets nullptr and *refType is left untouched.
const FixedNode* ParentOf(std::uint32_t id, std::uint32_t* refType) {
    for (const auto& n : FixedNodes())
        for (const auto& r : n.refs)
            if (r.target == id) {
                *refType = r.type;
                return &n;
            }
    return nullptr;
}

ua::Variant Strings(std::initializer_list<std::string> list) {
    std::vector<ua::Variant> v;
    for (const auto& s : list)
        v.push_back(ua::Variant::Text(B::String, s));
    return ua::Variant::Array(B::String, std::move(v));
}

// A DataValue holding only the value, with no status or timestamps; ReadServerNode stamps its
// values itself.
ua::DataValue Good(ua::Variant v) {
    ua::DataValue d;
    d.SetValue(std::move(v));
    return d;
}
// A DataValue carrying only a bad status, with no value.
ua::DataValue BadValue(ua::StatusCode s) {
    ua::DataValue d;
    d.SetStatus(s);
    return d;
}

// Accepts namespace-2 string ids of the form "<digits>:<item id>" with 1 to 9 digits, which keeps
// the parsed number at most 999,999,999 and so within a 32-bit DWORD. Only the first colon splits,
// so "5001:A:B" gives pid 5001 and item "A:B".
bool ParseProperty(const ua::NodeId& id, DWORD* pid, std::string* item) {
    if (id.ns != kPropertyNs || id.type != ua::IdType::String)
        return false;
    auto colon = id.text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 9)
        return false;
    DWORD n = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (id.text[i] < '0' || id.text[i] > '9')
            return false;
        n = n * 10 + static_cast<DWORD>(id.text[i] - '0');
    }
    *pid = n;
    *item = id.text.substr(colon + 1);
    return true;
}

// A browse name from a property's description: letters and digits only.
std::string PropertyName(DWORD pid, const std::string& description) {
    // Each character is passed as unsigned char, keeping bytes above 127 out of isalnum's
    // undefined negative range.
    std::string name;
    for (char c : description)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name.push_back(c);
    // A description with no letters or digits still yields a name, e.g. "Property5003" for pid
    // 5003.
    return name.empty() ? "Property" + std::to_string(pid) : name;
}

// Keeps the session's browse mutex locked for as long as the caller holds this object; browser is
// null when the callback could not create one.
struct BrowserLock {
    std::unique_lock<std::mutex> lock;
    CTKBrowser* browser = nullptr;
};

}  // namespace

// The session's browser, created on first use; one request at a time walks it.
static BrowserLock LockBrowser(Session& s, CTKServerCallback& cb) {
    // The browser has a single current position, so every position change and walk must happen
    // while this lock is held; a failed creation leaves s.browser empty and is retried on the next
    // call.
    BrowserLock b;
    b.lock = std::unique_lock<std::mutex>(*s.browseMu);
    if (!s.browser) {
        auto created = cb.CreateBrowser();
        if (created)
            s.browser = std::shared_ptr<CTKBrowser>(std::move(created));
    }
    b.browser = static_cast<CTKBrowser*>(s.browser.get());
    return b;
}

// Maps an item id to the short name seen while browsing; a later browse of the same id overwrites
// it.
void Server::RememberName(const std::string& id, const std::string& name) {
    std::lock_guard lock(namesMu_);
    names_[id] = name;
}

// Ids never met in a browse fall back to the id itself, so an item read before its folder was
// browsed is named by its full id.
std::string Server::ItemName(const std::string& id) {
    std::lock_guard lock(namesMu_);
    auto it = names_.find(id);
    return it == names_.end() ? id : it->second;
}

// The order of checks decides the kind: fixed nodes, then property syntax, then the callback's
// item lookup, then a folder test that moves the session browser to the id. A namespace-2 id
// counts as a property from its text alone; whether the property exists shows only when it is
// read. The folder test leaves the browser at the new position, which BrowseItemSpace does not
// rely on because it moves first.
Server::NodeKind Server::Classify(const ua::NodeId& id, Session& s) {
    if (FindFixed(id))
        return NodeKind::ServerNode;
    DWORD pid;
    std::string item;
    if (ParseProperty(id, &pid, &item))
        return NodeKind::Property;
    if (id.ns != kItemNs || id.type != ua::IdType::String)
        return NodeKind::Unknown;
    VARTYPE vt;
    DWORD rights;
    if (SUCCEEDED(callback_.GetItemTypeAndAccess(id.text, &vt, &rights)))
        return NodeKind::Item;
    auto b = LockBrowser(s, callback_);
    if (b.browser && !id.text.empty() && b.browser->ChangeBrowsePosition(OPC_BROWSE_TO, id.text) == S_OK)
        return NodeKind::Folder;
    return NodeKind::Unknown;
}

// Lists the item's available properties, fetches all their values in one call and appends only
// those with S_OK and a non-empty value; descriptions, when asked for, stay parallel to props with
// an empty string where none was given. Errors start as E_FAIL, so entries the callback leaves
// untouched are dropped. An item without properties returns 0, and a failure of either call
// returns BadNodeIdUnknown.
ua::StatusCode Server::ItemProperties(const std::string& id, std::vector<std::pair<DWORD, Variant>>& props,
                                      std::vector<std::string>* descriptions) {
    std::vector<DWORD> ids;
    std::vector<std::string> descs;
    std::vector<VARTYPE> types;
    if (FAILED(callback_.QueryAvailableProperties(id, &ids, &descs, &types)))
        return ua::status::BadNodeIdUnknown;
    std::vector<Variant> values(ids.size());
    std::vector<HRESULT> errors(ids.size(), E_FAIL);
    if (ids.empty())
        return 0;
    if (FAILED(callback_.GetItemProperties(id, static_cast<DWORD>(ids.size()), ids.data(), values.data(),
                                           errors.data())))
        return ua::status::BadNodeIdUnknown;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (errors[i] != S_OK || values[i].vt == VT_EMPTY)
            continue;
        props.emplace_back(ids[i], values[i]);
        if (descriptions)
            descriptions->push_back(i < descs.size() ? descs[i] : std::string());
    }
    return 0;
}

// Works in three stages: attributes every fixed node answers, then attributes only variables
// answer, then attribute 13, chosen by node id. Attribute 12 returns 0 for an object, while for a
// variable it falls into the second switch and ends as BadAttributeIdInvalid; an object asked for
// any attribute the first switch lacks gets the same status.
ua::DataValue Server::ReadServerNode(const ua::NodeId& id, std::uint32_t attribute) {
    const FixedNode* n = FindFixed(id);
    if (!n)
        return BadValue(ua::status::BadNodeIdUnknown);
    switch (attribute) {
        case 1:
            return Good(ua::Variant::Node(id));
        case 2:
            return Good(ua::Variant::Int(B::Int32, n->nodeClass));
        case 3:
            return Good(ua::Variant::Qualified({0, n->name}));
        case 4:
            return Good(ua::Variant::Localized({"", n->name}));
        case 5:
            return Good(ua::Variant::Localized({}));
        case 6:
        case 7:
            return Good(ua::Variant::UInt(B::UInt32, 0));
        case 12:
            if (n->nodeClass == kObject)
                return Good(ua::Variant::UInt(B::Byte, 0));
            break;
        default:
            break;
    }
    if (n->nodeClass != kVariable)
        return BadValue(ua::status::BadAttributeIdInvalid);
    switch (attribute) {
        case 14:
            return Good(ua::Variant::Node(ua::NodeId(0, n->dataType)));
        case 15:
            return Good(ua::Variant::Int(B::Int32, n->valueRank));
        case 16:
            return Good(ua::Variant::Array(B::UInt32, {}));
        case 17:
        case 18:
            return Good(ua::Variant::UInt(B::Byte, 1));
        case 19:
            return Good(ua::Variant::Double(0));
        case 20:
            return Good(ua::Variant::Boolean(false));
        case 13:
            break;
        default:
            return BadValue(ua::status::BadAttributeIdInvalid);
    }
    // Build information is assembled from the settings on every read, with the server's start time
    // as its build date.
    ua::DataValue d;
    const auto now = ua::Now();
    ua::BuildInfo build;
    build.productUri = settings_.productUri;
    build.manufacturerName = "Quillon";
    build.productName = settings_.applicationName;
    build.softwareVersion = "3.1";
    build.buildNumber = "1";
    build.buildDate = startTime_;
    auto u32 = [](std::uint64_t v) { return ua::Variant::UInt(B::UInt32, v); };
    switch (n->id) {
        case 2254:
            d.SetValue(Strings({settings_.applicationUri}));
            break;
        case 2255:
            d.SetValue(Strings(
                {"http://opcfoundation.org/UA/", "urn:orvalis:opc:items", "urn:orvalis:opc:properties"}));
            break;
        case 2267:
            d.SetValue(ua::Variant::UInt(B::Byte, 255));
            break;
        case 2256: {
            ua::ServerStatusDataType st;
            st.startTime = startTime_;
            st.currentTime = now;
            st.state = serverState_.load();
            st.buildInfo = build;
            d.SetValue(ua::Variant::Extension(ua::Wrap(st)));
            break;
        }
        case 2257:
            d.SetValue(ua::Variant::Int(B::DateTime, startTime_));
            break;
        case 2258:
            d.SetValue(ua::Variant::Int(B::DateTime, now));
            break;
        case 2259:
            d.SetValue(ua::Variant::Int(B::Int32, serverState_.load()));
            break;
        case 2260:
            d.SetValue(ua::Variant::Extension(ua::Wrap(build)));
            break;
        case 2261:
            d.SetValue(ua::Variant::Text(B::String, build.productName));
            break;
        case 2262:
            d.SetValue(ua::Variant::Text(B::String, build.productUri));
            break;
        case 2263:
            d.SetValue(ua::Variant::Text(B::String, build.manufacturerName));
            break;
        case 2264:
            d.SetValue(ua::Variant::Text(B::String, build.softwareVersion));
            break;
        case 2265:
            d.SetValue(ua::Variant::Text(B::String, build.buildNumber));
            break;
        case 2266:
            d.SetValue(ua::Variant::Int(B::DateTime, build.buildDate));
            break;
        case 2992:
            d.SetValue(u32(0));
            break;
        case 2993:
            d.SetValue(ua::Variant::Localized({}));
            break;
        case 2269:
            d.SetValue(Strings({"http://opcfoundation.org/UA-Profile/Server/MicroEmbeddedDevice"}));
            break;
        case 2271:
            d.SetValue(Strings({"en"}));
            break;
        case 2272:
            d.SetValue(ua::Variant::Double(settings_.minSamplingIntervalMs));
            break;
        case 2735:
            d.SetValue(ua::Variant::UInt(B::UInt16, settings_.maxBrowseContinuationPoints));
            break;
        case 2736:
        case 2737:
            d.SetValue(ua::Variant::UInt(B::UInt16, 0));
            break;
        case 11702:
        case 11703:
            d.SetValue(u32(settings_.maxMessageSize));
            break;
        case 2275:
            d.SetValue(ua::Variant::Extension(ua::Wrap(DiagnosticsSummary())));
            break;
        case 2276:
        case 2277:
        case 2278:
        case 2279:
        case 3705:
        case 2281:
        case 2282:
        case 2285:
        case 2286:
        case 2284:
        case 2287:
        case 2288: {
            // The summary is taken once and the map picks the count for this node; its keys are
            // exactly the twelve case labels above, so at() always finds the id.
            const ua::ServerDiagnosticsSummaryDataType summary = DiagnosticsSummary();
            const std::map<std::uint32_t, std::uint32_t> counts = {
                {2276, summary.serverViewCount},
                {2277, summary.currentSessionCount},
                {2278, summary.cumulatedSessionCount},
                {2279, summary.securityRejectedSessionCount},
                {3705, summary.rejectedSessionCount},
                {2281, summary.sessionTimeoutCount},
                {2282, summary.sessionAbortCount},
                {2285, summary.currentSubscriptionCount},
                {2286, summary.cumulatedSubscriptionCount},
                {2284, summary.publishingIntervalCount},
                {2287, summary.securityRejectedRequestsCount},
                {2288, summary.rejectedRequestsCount},
            };
            d.SetValue(u32(counts.at(n->id)));
            break;
        }
        case 2294:
            d.SetValue(ua::Variant::Boolean(true));  // the summary's counts are real
            break;
        case 3709:
            d.SetValue(ua::Variant::Int(B::Int32, 0));  // RedundancySupport None: one server
            break;
        case 2994:
            d.SetValue(ua::Variant::Boolean(false));  // no audit events
            break;
        case 11705:
        case 11707:
        case 11710:
        case 11712:
        case 11714:
            d.SetValue(u32(settings_.maxNodesPerRequest));
            break;
        default:
            d.SetStatus(ua::status::BadAttributeIdInvalid);
            break;
    }
    // A source timestamp is attached only when a value was set, so a status-only result carries
    // none.
    d.sourceTimestamp = now;
    d.hasSourceTimestamp = d.hasValue;
    return d;
}

// Attributes of items, folders and properties other than an item's value (which Read serves
// from the item's data).
ua::DataValue Server::ReadNodeAttribute(Session& s, const ua::NodeId& id, std::uint32_t attribute,
                                        NodeKind kind) {
    // Dispatches on the kind Classify already found, so an id is not parsed or looked up twice to
    // choose a path.
    if (kind == NodeKind::ServerNode)
        return ReadServerNode(id, attribute);
    if (kind == NodeKind::Unknown)
        return BadValue(ua::status::BadNodeIdUnknown);
    // A property's attributes come from re-reading all the item's properties and finding the one
    // with this pid; the syntax was checked by Classify, so the parse result is not tested. A pid
    // missing from the readable properties gives BadNodeIdUnknown.
    if (kind == NodeKind::Property) {
        DWORD pid = 0;
        std::string item;
        ParseProperty(id, &pid, &item);
        std::vector<std::pair<DWORD, Variant>> props;
        std::vector<std::string> descs;
        ItemProperties(item, props, &descs);
        for (std::size_t i = 0; i < props.size(); ++i) {
            if (props[i].first != pid)
                continue;
            ua::Variant value;
            ToUa(props[i].second, value);
            std::string name = PropertyName(pid, descs[i]);
            switch (attribute) {
                case 1:
                    return Good(ua::Variant::Node(id));
                case 2:
                    return Good(ua::Variant::Int(B::Int32, kVariable));
                case 3:
                    return Good(ua::Variant::Qualified({kPropertyNs, name}));
                case 4:
                    return Good(ua::Variant::Localized({"", name}));
                case 5:
                    return Good(ua::Variant::Localized({"", descs[i]}));
                case 6:
                case 7:
                    return Good(ua::Variant::UInt(B::UInt32, 0));
                case 13: {
                    // The callback keeps no time for a property: its value is what the server
                    // knows now.
                    ua::DataValue d = Good(value);
                    d.sourceTimestamp = ua::Now();
                    d.hasSourceTimestamp = true;
                    return d;
                }
                case 14:
                    return Good(ua::Variant::Node(DataTypeOf(props[i].second.vt)));
                case 15:
                    return Good(ua::Variant::Int(B::Int32, -1));
                case 17:
                case 18:
                    return Good(ua::Variant::UInt(B::Byte, 1));
                case 19:
                    return Good(ua::Variant::Double(0));
                case 20:
                    return Good(ua::Variant::Boolean(false));
                default:
                    return BadValue(ua::status::BadAttributeIdInvalid);
            }
        }
        return BadValue(ua::status::BadNodeIdUnknown);
    }
    // For folders and items the id text is the callback's item id, and the name is the one
    // remembered from browsing when known.
    const std::string& itemId = id.text;
    std::string name = ItemName(itemId);
    switch (attribute) {
        case 1:
            return Good(ua::Variant::Node(id));
        case 2:
            return Good(ua::Variant::Int(B::Int32, kind == NodeKind::Item ? kVariable : kObject));
        case 3:
            return Good(ua::Variant::Qualified({kItemNs, name}));
        case 4:
            return Good(ua::Variant::Localized({"", name}));
        case 5: {
            // The item's description property is its Description attribute.
            Variant desc;
            HRESULT err = E_FAIL;
            DWORD pid = OPC_PROP_DESC;
            std::string text;
            if (SUCCEEDED(callback_.GetItemProperties(itemId, 1, &pid, &desc, &err)) && err == S_OK &&
                desc.vt == VT_BSTR)
                text = std::string(BstrView(desc.bstrVal));
            return Good(ua::Variant::Localized({"", text}));
        }
        case 6:
        case 7:
            return Good(ua::Variant::UInt(B::UInt32, 0));
        // Attribute 12 is answered only for folders; items get BadAttributeIdInvalid.
        case 12:
            if (kind == NodeKind::Folder)
                return Good(ua::Variant::UInt(B::Byte, 0));
            return BadValue(ua::status::BadAttributeIdInvalid);
        default:
            break;
    }
    // Folders stop here: the attributes below exist only for variables.
    if (kind != NodeKind::Item)
        return BadValue(ua::status::BadAttributeIdInvalid);
    VARTYPE vt = VT_EMPTY;
    DWORD rights = 0;
    // Type and access rights are fetched again on each read, so an item that vanished after
    // Classify reads as BadNodeIdUnknown.
    if (FAILED(callback_.GetItemTypeAndAccess(itemId, &vt, &rights)))
        return BadValue(ua::status::BadNodeIdUnknown);
    switch (attribute) {
        case 14:
            return Good(ua::Variant::Node(DataTypeOf(vt)));
        case 15:
            // An array type gives 1, an empty type -2 and any scalar -1; for example VT_ARRAY |
            // VT_R8 gives 1.
            return Good(ua::Variant::Int(B::Int32, (vt & VT_ARRAY) ? 1 : (vt == VT_EMPTY ? -2 : -1)));
        case 16:
            return Good(ua::Variant::Array(B::UInt32, {}));
        case 17:
        case 18:
            return Good(ua::Variant::UInt(B::Byte, AccessLevelOf(rights)));
        // The scan-rate property converted to a double; a failed fetch or conversion reports 0.
        case 19: {
            Variant rate;
            HRESULT err = E_FAIL;
            DWORD pid = OPC_PROP_SCANRATE;
            double ms = 0;
            if (SUCCEEDED(callback_.GetItemProperties(itemId, 1, &pid, &rate, &err)) && err == S_OK &&
                SUCCEEDED(rate.ChangeType(VT_R8, LOCALE_INVARIANT)))
                ms = rate.dblVal;
            return Good(ua::Variant::Double(ms));
        }
        case 20:
            return Good(ua::Variant::Boolean(false));
        default:
            return BadValue(ua::status::BadAttributeIdInvalid);
    }
}

// Children of a position of the callback's tree (empty: the top level), as references.
bool Server::BrowseItemSpace(Session& s, const std::string& position, std::vector<Reference>& out) {
    // Lists branches first and then leaves, each after its own filter and reset; a filter the
    // browser rejects skips only that kind. Every listed id is remembered for ItemName. Returns
    // false when there is no browser or the position cannot be reached, leaving out unchanged.
    auto b = LockBrowser(s, callback_);
    if (!b.browser)
        return false;
    if (b.browser->ChangeBrowsePosition(OPC_BROWSE_TO, position) != S_OK)
        return false;
    // A cap on what one walk collects, counted over both kinds; with maxReferencesPerBrowse 1000
    // the walk stops at 16,000 references without any status.
    std::size_t limit = settings_.maxReferencesPerBrowse * 16;
    for (DWORD type : {OPC_BRANCH, OPC_LEAF}) {
        if (FAILED(b.browser->SetFilter(type, "", VT_EMPTY, 0)))
            continue;
        b.browser->Reset();
        std::string name;
        while (b.browser->Next(&name) == S_OK && out.size() < limit) {
            if (name == "#")
                continue;  // excluded by the browser's own filter
            std::string id;
            if (FAILED(b.browser->GetItemID(name, &id)) || id.empty())
                continue;
            RememberName(id, name);
            Reference r;
            r.referenceTypeId = ua::NodeId(0, kOrganizes);
            r.isForward = true;
            r.nodeId.nodeId = ua::NodeId(kItemNs, id);
            r.browseName = {kItemNs, name};
            r.displayName = {"", name};
            r.nodeClass = type == OPC_BRANCH ? kObject : kVariable;
            r.typeDefinition.nodeId = ua::NodeId(0, type == OPC_BRANCH ? 61 : 63);
            out.push_back(std::move(r));
        }
    }
    return true;
}

// Checks direction and reference type before classifying, collects every candidate reference into
// all, then filters and trims them into out. Only bad input or an unknown node gives a non-zero
// status; a node with no matching references returns 0 with out unchanged.
ua::StatusCode Server::BrowseNode(Session& s, const ua::BrowseDescription& d, std::vector<Reference>& out) {
    if (d.browseDirection < 0 || d.browseDirection > 2)
        return ua::status::BadBrowseDirectionInvalid;
    // A reference type must be null, References (31) or a type with a known parent; anything else
    // is rejected before the node is looked up.
    if (!d.referenceTypeId.IsNull() &&
        (d.referenceTypeId.ns != 0 || d.referenceTypeId.type != ua::IdType::Numeric ||
         (d.referenceTypeId.numeric != kReferences && !ParentType(d.referenceTypeId.numeric))))
        return ua::status::BadReferenceTypeIdInvalid;
    // Direction 0 gives forward only, 1 inverse only and 2 both.
    bool forward = d.browseDirection != 1, inverse = d.browseDirection != 0;
    std::vector<Reference> all;
    NodeKind kind = Classify(d.nodeId, s);
    auto fixedRef = [&](std::uint32_t type, bool isForward, const FixedNode& n) {
        Reference r;
        r.referenceTypeId = ua::NodeId(0, type);
        r.isForward = isForward;
        r.nodeId.nodeId = ua::NodeId(0, n.id);
        r.browseName = {0, n.name};
        r.displayName = {"", n.name};
        r.nodeClass = n.nodeClass;
        r.typeDefinition.nodeId = ua::NodeId(0, n.typeDefinition);
        all.push_back(std::move(r));
    };
    auto typeDef = [&](std::uint32_t type) {
        Reference r;
        r.referenceTypeId = ua::NodeId(0, kHasTypeDefinition);
        r.nodeId.nodeId = ua::NodeId(0, type);
        // Only 61 and 68 get their own names; every other type is named as 63.
        r.browseName = {0, type == 61 ? "FolderType" : type == 68 ? "PropertyType" : "BaseDataVariableType"};
        r.displayName = {"", r.browseName.name};
        r.nodeClass = 8;  // ObjectType or VariableType: close enough for a type reference
        if (type != 61)
            r.nodeClass = 16;
        all.push_back(std::move(r));
    };
    switch (kind) {
        case NodeKind::Unknown:
            return ua::status::BadNodeIdUnknown;
        case NodeKind::ServerNode: {
            const FixedNode* n = FindFixed(d.nodeId);
            if (forward) {
                for (const auto& r : n->refs)
                    if (const FixedNode* t = FindFixed(ua::NodeId(0, r.target)))
                        fixedRef(r.type, true, *t);
                // The Objects node (85) lists its fixed reference to Server plus the top level of
                // the callback's tree.
                if (n->id == 85)
                    BrowseItemSpace(s, "", all);
            }
            if (inverse) {
                std::uint32_t type = 0;
                if (const FixedNode* p = ParentOf(n->id, &type))
                    fixedRef(type, false, *p);
            }
            break;
        }
        case NodeKind::Folder:
        case NodeKind::Item: {
            if (forward) {
                if (kind == NodeKind::Folder)
                    BrowseItemSpace(s, d.nodeId.text, all);
                typeDef(kind == NodeKind::Folder ? 61 : 63);
                std::vector<std::pair<DWORD, Variant>> props;
                std::vector<std::string> descs;
                ItemProperties(d.nodeId.text, props, &descs);
                for (std::size_t i = 0; i < props.size(); ++i) {
                    // 1 to 6 are attributes of the variable, 5000 its Description.
                    if (props[i].first <= OPC_PROP_DESC)
                        continue;
                    Reference r;
                    r.referenceTypeId = ua::NodeId(0, kHasProperty);
                    // A property's id joins pid and item id, e.g. pid 5001 on item "A.B" becomes
                    // "5001:A.B", which ParseProperty splits back at the first colon.
                    r.nodeId.nodeId =
                        ua::NodeId(kPropertyNs, std::to_string(props[i].first) + ":" + d.nodeId.text);
                    r.browseName = {kPropertyNs, PropertyName(props[i].first, descs[i])};
                    r.displayName = {"", r.browseName.name};
                    r.nodeClass = kVariable;
                    r.typeDefinition.nodeId = ua::NodeId(0, 68);
                    all.push_back(std::move(r));
                }
            }
            if (inverse) {
                // The parent is found by moving the browser to the node, up one level, and reading
                // the id there; the braces release the browse lock before the reference is built.
                std::string parent;
                {
                    auto b = LockBrowser(s, callback_);
                    if (b.browser && b.browser->ChangeBrowsePosition(OPC_BROWSE_TO, d.nodeId.text) == S_OK &&
                        b.browser->ChangeBrowsePosition(OPC_BROWSE_UP, "") == S_OK)
                        b.browser->GetItemID("", &parent);
                }
                Reference r;
                r.referenceTypeId = ua::NodeId(0, kOrganizes);
                r.isForward = false;
                // At the top level the browser yields an empty id or the node's own id, and the
                // parent becomes Objects (85).
                if (parent.empty() || parent == d.nodeId.text) {
                    r.nodeId.nodeId = ua::NodeId(0, 85);
                    r.browseName = {0, "Objects"};
                } else {
                    r.nodeId.nodeId = ua::NodeId(kItemNs, parent);
                    r.browseName = {kItemNs, ItemName(parent)};
                }
                r.displayName = {"", r.browseName.name};
                r.nodeClass = kObject;
                all.push_back(std::move(r));
            }
            break;
        }
        case NodeKind::Property: {
            if (forward)
                typeDef(68);
            // The parent of a property is always given as an item variable, taken from the id text
            // alone.
            if (inverse) {
                DWORD pid;
                std::string item;
                ParseProperty(d.nodeId, &pid, &item);
                Reference r;
                r.referenceTypeId = ua::NodeId(0, kHasProperty);
                r.isForward = false;
                r.nodeId.nodeId = ua::NodeId(kItemNs, item);
                r.browseName = {kItemNs, ItemName(item)};
                r.displayName = {"", r.browseName.name};
                r.nodeClass = kVariable;
                all.push_back(std::move(r));
            }
            break;
        }
    }
    // The same filters apply to every kind of node, so the code above may add references freely
    // and leave the selection to this loop.
    for (auto& r : all) {
        if (r.isForward ? !forward : !inverse)
            continue;
        if (!Matches(r.referenceTypeId.numeric, d.referenceTypeId, d.includeSubtypes))
            continue;
        // A mask of 0 keeps every class; a mask of 1 keeps only objects.
        if (d.nodeClassMask && !(d.nodeClassMask & static_cast<std::uint32_t>(r.nodeClass)))
            continue;
        // Each resultMask bit keeps one field: 1 the reference type, 4 the node class, 8 the
        // browse name, 16 the display name, 32 the type definition; bits the code does not test
        // leave their fields as they are.
        if (!(d.resultMask & 1))
            r.referenceTypeId = ua::NodeId();
        if (!(d.resultMask & 8))
            r.browseName = {};
        if (!(d.resultMask & 16))
            r.displayName = {};
        if (!(d.resultMask & 4))
            r.nodeClass = 0;
        if (!(d.resultMask & 32))
            r.typeDefinition = {};
        out.push_back(std::move(r));
    }
    return 0;
}

namespace {
// The caller must hold mu_, since the session's continuation list is read and changed here. If all
// references fit, or max is 0, they all go out; otherwise the first max are returned and the rest
// are stored under a new "cp<n>" id. With 250 references and max 100, 100 go out and 150 are
// stored; BrowseNext then returns 100 and stores 50 under a fresh id, and the last call returns
// those 50.
void TakeBatch(std::vector<Reference>& refs, std::uint32_t max, ua::BrowseResult& result, Session& s,
               std::uint32_t limitCps) {
    if (max == 0 || refs.size() <= max) {
        result.references = std::move(refs);
        return;
    }
    // When the session already holds its limit of points, the result carries no references at all,
    // only BadNoContinuationPoints.
    if (s.continuations.size() >= limitCps) {
        result.statusCode = ua::status::BadNoContinuationPoints;
        return;
    }
    BrowseContinuation cp;
    cp.id = "cp" + std::to_string(s.nextContinuation++);
    cp.max = max;
    cp.remaining.assign(std::make_move_iterator(refs.begin() + max), std::make_move_iterator(refs.end()));
    refs.resize(max);
    result.references = std::move(refs);
    result.continuationPoint = cp.id;
    s.continuations.push_back(std::move(cp));
}
}  // namespace

// Each node is browsed on its own, so one failing node gets its status while the others still
// return references; BrowseNode runs outside mu_ and only the batching takes it.
ua::StatusCode Server::Browse(ServiceContext& ctx, const ua::BrowseRequest& req, ua::BrowseResponse& resp) {
    if (req.nodesToBrowse.empty())
        return ua::status::BadNothingToDo;
    if (req.nodesToBrowse.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    if (!req.view.viewId.IsNull())
        return ua::status::BadViewIdUnknown;  // the server has no views
    // A requested maximum of 0 or above the setting becomes the setting; with a setting of 1000, a
    // request for 5000 or for 0 both give 1000.
    std::uint32_t max = req.requestedMaxReferencesPerNode;
    if (max == 0 || max > settings_.maxReferencesPerBrowse)
        max = settings_.maxReferencesPerBrowse;
    for (const auto& d : req.nodesToBrowse) {
        ua::BrowseResult result;
        std::vector<Reference> refs;
        result.statusCode = BrowseNode(*ctx.session, d, refs);
        if (result.statusCode == 0) {
            std::lock_guard lock(mu_);
            TakeBatch(refs, max, result, *ctx.session, settings_.maxBrowseContinuationPoints);
        }
        resp.results.push_back(std::move(result));
    }
    return 0;
}

// A found point is always removed, whether released or continued; continuing stores the remainder
// under a new id, so an old id works only once. An unknown id gives BadContinuationPointInvalid,
// and a released one returns an empty result with status 0.
ua::StatusCode Server::BrowseNext(ServiceContext& ctx, const ua::BrowseNextRequest& req,
                                  ua::BrowseNextResponse& resp) {
    if (req.continuationPoints.empty())
        return ua::status::BadNothingToDo;
    if (req.continuationPoints.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    std::lock_guard lock(mu_);
    auto& cps = ctx.session->continuations;
    for (const auto& id : req.continuationPoints) {
        ua::BrowseResult result;
        auto it =
            std::find_if(cps.begin(), cps.end(), [&](const BrowseContinuation& c) { return c.id == id; });
        if (it == cps.end()) {
            result.statusCode = ua::status::BadContinuationPointInvalid;
        } else {
            BrowseContinuation cp = std::move(*it);
            cps.erase(it);
            if (!req.releaseContinuationPoints)
                TakeBatch(cp.remaining, cp.max, result, *ctx.session, settings_.maxBrowseContinuationPoints);
        }
        resp.results.push_back(std::move(result));
    }
    return 0;
}

// Walks each path one element at a time with a single-direction BrowseNode from the current node,
// following the first reference whose browse name matches in namespace and name, and returns the
// one node reached. From Root (84), "Objects" then "Server" leads to 85 and then 2253. A browse
// failure such as an unknown start node becomes that path's status.
ua::StatusCode Server::TranslateBrowsePaths(ServiceContext& ctx,
                                            const ua::TranslateBrowsePathsToNodeIdsRequest& req,
                                            ua::TranslateBrowsePathsToNodeIdsResponse& resp) {
    if (req.browsePaths.empty())
        return ua::status::BadNothingToDo;
    if (req.browsePaths.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    for (const auto& path : req.browsePaths) {
        ua::BrowsePathResult result;
        // An empty path gets BadNothingToDo for itself alone; the other paths still run.
        if (path.relativePath.elements.empty()) {
            result.statusCode = ua::status::BadNothingToDo;
            resp.results.push_back(std::move(result));
            continue;
        }
        ua::NodeId current = path.startingNode;
        std::size_t i = 0;
        for (; i < path.relativePath.elements.size(); ++i) {
            const auto& e = path.relativePath.elements[i];
            if (e.targetName.name.empty()) {
                result.statusCode = ua::status::BadBrowseNameInvalid;
                break;
            }
            ua::BrowseDescription d;
            d.nodeId = current;
            // isInverse selects inverse only, otherwise forward only; a step never browses both
            // directions.
            d.browseDirection = e.isInverse ? 1 : 0;
            d.referenceTypeId = e.referenceTypeId;
            d.includeSubtypes = e.includeSubtypes;
            // All result bits stay set because the match needs the browse names and the target
            // ids; without bit 8 every browse name would be blanked and nothing would match.
            d.resultMask = 0x3F;
            std::vector<Reference> refs;
            ua::StatusCode sc = BrowseNode(*ctx.session, d, refs);
            if (sc) {
                result.statusCode = sc;
                break;
            }
            auto it = std::find_if(refs.begin(), refs.end(), [&](const Reference& r) {
                return r.browseName.name == e.targetName.name && r.browseName.ns == e.targetName.ns;
            });
            if (it == refs.end()) {
                result.statusCode = ua::status::BadNoMatch;
                break;
            }
            current = it->nodeId.nodeId;
        }
        // A status of 0 here means every element matched, so the last node reached is the single
        // target.
        if (result.statusCode == 0) {
            ua::BrowsePathTarget t;
            t.targetId.nodeId = current;
            result.targets.push_back(std::move(t));
        }
        resp.results.push_back(std::move(result));
    }
    return 0;
}

}  // namespace orvalis::opc::server
