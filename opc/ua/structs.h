/*
 * Declares the request, response and nested record types of each service, built from the value
 * types in types.h and from records declared earlier in this file, so every nested member is
 * complete where it is used. Every request here starts with a RequestHeader, and every response
 * and ServiceFault starts with a ResponseHeader. Four replies that are a header plus per-item
 * status codes and diagnostics share StatusResultsResponse through aliases. The encoding namespace
 * at the end adds numeric ids for those aliases and for a few bodies that have no struct here.
 */
#pragma once
// The structures of the services this stack speaks. Field order is wire order; each structure's
// `desc` (structs.cpp) is what the generic codec walks.

#include "opc/ua/describe.h"

namespace orvalis::opc::ua {

// Each struct ends with this, so every record carries one static descriptor with the same name and
// type. Being static, it adds nothing to the size of an instance. The macro is undefined again
// once the last record is declared, so it does not reach includers.
#define ORVALIS_UA_DESC static const StructDesc desc

// Leads every request below. authenticationToken starts as a null NodeId (namespace 0, numeric 0,
// so IsNull holds), and the numeric fields start at zero until a caller fills them.
struct RequestHeader {
    NodeId authenticationToken;
    DateTime timestamp = 0;
    std::uint32_t requestHandle = 0;
    std::uint32_t returnDiagnostics = 0;
    std::string auditEntryId;
    std::uint32_t timeoutHint = 0;
    // A default ExtensionObject has encoding 0, which types.h marks as no body, so an unset
    // extension carries only its null typeId.
    ExtensionObject additionalHeader;
    ORVALIS_UA_DESC;
};

struct ResponseHeader {
    DateTime timestamp = 0;
    std::uint32_t requestHandle = 0;
    // A StatusCode of 0 is the default, and DataValue::SetStatus treats 0 the same way, as no
    // status set.
    StatusCode serviceResult = 0;
    DiagnosticInfo serviceDiagnostics;
    std::vector<std::string> stringTable;
    ExtensionObject additionalHeader;
    ORVALIS_UA_DESC;
};

// Carries nothing but a response header, so serviceResult is the only place its failure code can
// appear.
struct ServiceFault {
    ResponseHeader responseHeader;
    ORVALIS_UA_DESC;
};

// ---- secure channel ----

struct ChannelSecurityToken {
    std::uint32_t channelId = 0;
    std::uint32_t tokenId = 0;
    // DateTime ticks are 100 ns long, so one second after createdAt is createdAt + 10,000,000.
    DateTime createdAt = 0;
    std::uint32_t revisedLifetime = 0;
    ORVALIS_UA_DESC;
};

struct OpenSecureChannelRequest {
    RequestHeader requestHeader;
    std::uint32_t clientProtocolVersion = 0;
    std::int32_t requestType = 0;  // 0 issue, 1 renew
    // Defaults to 1, the same value that EndpointDescription::securityMode marks as None.
    std::int32_t securityMode = 1;
    // ByteString is std::string, so a nonce may hold any bytes, including zero bytes.
    ByteString clientNonce;
    std::uint32_t requestedLifetime = 0;
    ORVALIS_UA_DESC;
};

struct OpenSecureChannelResponse {
    ResponseHeader responseHeader;
    std::uint32_t serverProtocolVersion = 0;
    ChannelSecurityToken securityToken;
    ByteString serverNonce;
    ORVALIS_UA_DESC;
};

// The reply to this request has no struct in this file, only the id
// encoding::kCloseSecureChannelResponse.
struct CloseSecureChannelRequest {
    RequestHeader requestHeader;
    ORVALIS_UA_DESC;
};

// ---- discovery ----

struct ApplicationDescription {
    // Nested by value in EndpointDescription, FindServersResponse and CreateSessionRequest, so any
    // change to these fields changes the layout of all three.
    std::string applicationUri;
    std::string productUri;
    LocalizedText applicationName;
    std::int32_t applicationType = 0;  // 0 server
    std::string gatewayServerUri;
    std::string discoveryProfileUri;
    std::vector<std::string> discoveryUrls;
    ORVALIS_UA_DESC;
};

// Listed per endpoint in EndpointDescription::userIdentityTokens. Its policyId pairs with the
// policyId field of AnonymousIdentityToken.
struct UserTokenPolicy {
    std::string policyId;
    std::int32_t tokenType = 0;  // 0 anonymous
    std::string issuedTokenType;
    std::string issuerEndpointUrl;
    std::string securityPolicyUri;
    ORVALIS_UA_DESC;
};

struct EndpointDescription {
    std::string endpointUrl;
    ApplicationDescription server;
    ByteString serverCertificate;
    std::int32_t securityMode = 1;  // None
    std::string securityPolicyUri;
    std::vector<UserTokenPolicy> userIdentityTokens;
    std::string transportProfileUri;
    // A single byte, so the level ranges from 0 to 255.
    std::uint8_t securityLevel = 0;
    ORVALIS_UA_DESC;
};

// Has the same layout as FindServersRequest, except that the last list holds profile URIs instead
// of server URIs.
struct GetEndpointsRequest {
    RequestHeader requestHeader;
    std::string endpointUrl;
    std::vector<std::string> localeIds;
    std::vector<std::string> profileUris;
    ORVALIS_UA_DESC;
};

// Each endpoint embeds a full ApplicationDescription and its own list of token policies, so one
// reply can nest three levels of records.
struct GetEndpointsResponse {
    ResponseHeader responseHeader;
    std::vector<EndpointDescription> endpoints;
    ORVALIS_UA_DESC;
};

struct FindServersRequest {
    RequestHeader requestHeader;
    std::string endpointUrl;
    std::vector<std::string> localeIds;
    std::vector<std::string> serverUris;
    ORVALIS_UA_DESC;
};

struct FindServersResponse {
    ResponseHeader responseHeader;
    std::vector<ApplicationDescription> servers;
    ORVALIS_UA_DESC;
};

// ---- sessions ----

struct SignedSoftwareCertificate {
    // Two opaque byte strings. Here they appear only in CreateSessionResponse and
    // ActivateSessionRequest.
    ByteString certificateData;
    ByteString signature;
    ORVALIS_UA_DESC;
};

// Left at its defaults, both algorithm and signature are empty strings.
struct SignatureData {
    std::string algorithm;
    ByteString signature;
    ORVALIS_UA_DESC;
};

struct CreateSessionRequest {
    RequestHeader requestHeader;
    ApplicationDescription clientDescription;
    std::string serverUri;
    std::string endpointUrl;
    std::string sessionName;
    ByteString clientNonce;
    ByteString clientCertificate;
    // A double, so fractional timeouts are kept as given. The default is 0.
    double requestedSessionTimeout = 0;
    std::uint32_t maxResponseMessageSize = 0;
    ORVALIS_UA_DESC;
};

struct CreateSessionResponse {
    ResponseHeader responseHeader;
    NodeId sessionId;
    // Has the same NodeId type as RequestHeader::authenticationToken, so a client can copy it into
    // the headers of later requests.
    NodeId authenticationToken;
    double revisedSessionTimeout = 0;
    ByteString serverNonce;
    ByteString serverCertificate;
    std::vector<EndpointDescription> serverEndpoints;
    std::vector<SignedSoftwareCertificate> serverSoftwareCertificates;
    SignatureData serverSignature;
    std::uint32_t maxRequestMessageSize = 0;
    ORVALIS_UA_DESC;
};

struct ActivateSessionRequest {
    RequestHeader requestHeader;
    SignatureData clientSignature;
    std::vector<SignedSoftwareCertificate> clientSoftwareCertificates;
    std::vector<std::string> localeIds;
    // Travels as an ExtensionObject. The body is an identity token that is already encoded, such
    // as an AnonymousIdentityToken, and typeId names its encoding. The ids in the encoding
    // namespace cover the user-name, X.509 and issued token kinds.
    ExtensionObject userIdentityToken;
    SignatureData userTokenSignature;
    ORVALIS_UA_DESC;
};

struct ActivateSessionResponse {
    ResponseHeader responseHeader;
    ByteString serverNonce;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

// The only identity token declared as a struct here. It consists of a single policyId string.
struct AnonymousIdentityToken {
    std::string policyId;
    ORVALIS_UA_DESC;
};

struct CloseSessionRequest {
    RequestHeader requestHeader;
    // Defaults to true, so closing a session built with defaults also asks for its subscriptions
    // to be deleted.
    bool deleteSubscriptions = true;
    ORVALIS_UA_DESC;
};

struct CloseSessionResponse {
    ResponseHeader responseHeader;
    ORVALIS_UA_DESC;
};

struct CancelRequest {
    RequestHeader requestHeader;
    // Refers to the requestHandle in an earlier request's header, not to the handle in this
    // request's own requestHeader.
    std::uint32_t requestHandle = 0;
    ORVALIS_UA_DESC;
};

struct CancelResponse {
    ResponseHeader responseHeader;
    std::uint32_t cancelCount = 0;
    ORVALIS_UA_DESC;
};

// ---- node registration ----

struct RegisterNodesRequest {
    RequestHeader requestHeader;
    std::vector<NodeId> nodesToRegister;
    ORVALIS_UA_DESC;
};

struct RegisterNodesResponse {
    ResponseHeader responseHeader;
    std::vector<NodeId> registeredNodeIds;
    ORVALIS_UA_DESC;
};

struct UnregisterNodesRequest {
    RequestHeader requestHeader;
    std::vector<NodeId> nodesToUnregister;
    ORVALIS_UA_DESC;
};

struct UnregisterNodesResponse {
    ResponseHeader responseHeader;
    ORVALIS_UA_DESC;
};

// ---- browse ----

struct ViewDescription {
    // A default view has a null viewId, a zero timestamp and version 0.
    NodeId viewId;
    DateTime timestamp = 0;
    std::uint32_t viewVersion = 0;
    ORVALIS_UA_DESC;
};

// The defaults select forward browsing (browseDirection 0), a null referenceTypeId and no
// subtypes. Both masks start at 0.
struct BrowseDescription {
    NodeId nodeId;
    std::int32_t browseDirection = 0;  // 0 forward, 1 inverse, 2 both
    NodeId referenceTypeId;
    bool includeSubtypes = false;
    std::uint32_t nodeClassMask = 0;
    std::uint32_t resultMask = 0;
    ORVALIS_UA_DESC;
};

struct ReferenceDescription {
    NodeId referenceTypeId;
    bool isForward = true;
    // nodeId and typeDefinition are ExpandedNodeIds, so a target may carry a namespace URI and a
    // server index beside its NodeId.
    ExpandedNodeId nodeId;
    QualifiedName browseName;
    LocalizedText displayName;
    std::int32_t nodeClass = 0;
    ExpandedNodeId typeDefinition;
    ORVALIS_UA_DESC;
};

struct BrowseResult {
    StatusCode statusCode = 0;
    // Has the same ByteString type as the entries of BrowseNextRequest::continuationPoints, which
    // carry such points back in a later call.
    ByteString continuationPoint;
    std::vector<ReferenceDescription> references;
    ORVALIS_UA_DESC;
};

struct BrowseRequest {
    RequestHeader requestHeader;
    ViewDescription view;
    std::uint32_t requestedMaxReferencesPerNode = 0;
    std::vector<BrowseDescription> nodesToBrowse;
    ORVALIS_UA_DESC;
};

struct BrowseResponse {
    ResponseHeader responseHeader;
    std::vector<BrowseResult> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct BrowseNextRequest {
    RequestHeader requestHeader;
    // Defaults to false.
    bool releaseContinuationPoints = false;
    std::vector<ByteString> continuationPoints;
    ORVALIS_UA_DESC;
};

struct BrowseNextResponse {
    ResponseHeader responseHeader;
    std::vector<BrowseResult> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct RelativePathElement {
    NodeId referenceTypeId;
    bool isInverse = false;
    // Defaults to true, unlike BrowseDescription::includeSubtypes, which defaults to false. Code
    // that relies on the defaults gets different behaviour from the two.
    bool includeSubtypes = true;
    QualifiedName targetName;
    ORVALIS_UA_DESC;
};

struct RelativePath {
    std::vector<RelativePathElement> elements;
    ORVALIS_UA_DESC;
};

struct BrowsePath {
    NodeId startingNode;
    RelativePath relativePath;
    ORVALIS_UA_DESC;
};

struct BrowsePathTarget {
    ExpandedNodeId targetId;
    // Defaults to 0xFFFFFFFF, the largest std::uint32_t value, not 0. A default target therefore
    // differs from one whose index is 0.
    std::uint32_t remainingPathIndex = 0xFFFFFFFF;
    ORVALIS_UA_DESC;
};

struct BrowsePathResult {
    StatusCode statusCode = 0;
    std::vector<BrowsePathTarget> targets;
    ORVALIS_UA_DESC;
};

// Each BrowsePath nests a RelativePath, which nests a vector of RelativePathElement. That makes
// three levels of records under each entry.
struct TranslateBrowsePathsToNodeIdsRequest {
    RequestHeader requestHeader;
    std::vector<BrowsePath> browsePaths;
    ORVALIS_UA_DESC;
};

struct TranslateBrowsePathsToNodeIdsResponse {
    ResponseHeader responseHeader;
    std::vector<BrowsePathResult> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

// ---- attributes ----

struct ReadValueId {
    NodeId nodeId;
    // Defaults to 13 rather than 0, as WriteValue::attributeId does. A ReadValueId or WriteValue
    // left unset therefore names the same attribute.
    std::uint32_t attributeId = 13;
    std::string indexRange;
    // A default QualifiedName has namespace 0 and an empty name.
    QualifiedName dataEncoding;
    ORVALIS_UA_DESC;
};

struct ReadRequest {
    RequestHeader requestHeader;
    double maxAge = 0;
    std::int32_t timestampsToReturn = 0;  // 0 source, 1 server, 2 both, 3 neither
    std::vector<ReadValueId> nodesToRead;
    ORVALIS_UA_DESC;
};

struct ReadResponse {
    ResponseHeader responseHeader;
    std::vector<DataValue> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct WriteValue {
    NodeId nodeId;
    std::uint32_t attributeId = 13;
    std::string indexRange;
    // The DataValue's has* flags say which parts hold data. DataValue::SetValue sets hasValue, but
    // assigning straight to value.value leaves hasValue false.
    DataValue value;
    ORVALIS_UA_DESC;
};

struct WriteRequest {
    RequestHeader requestHeader;
    std::vector<WriteValue> nodesToWrite;
    ORVALIS_UA_DESC;
};

struct WriteResponse {
    ResponseHeader responseHeader;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

// ---- subscriptions ----

struct CreateSubscriptionRequest {
    RequestHeader requestHeader;
    double requestedPublishingInterval = 0;
    std::uint32_t requestedLifetimeCount = 0;
    std::uint32_t requestedMaxKeepAliveCount = 0;
    std::uint32_t maxNotificationsPerPublish = 0;
    // Defaults to true. priority is one byte, so it ranges from 0 to 255.
    bool publishingEnabled = true;
    std::uint8_t priority = 0;
    ORVALIS_UA_DESC;
};

struct CreateSubscriptionResponse {
    ResponseHeader responseHeader;
    std::uint32_t subscriptionId = 0;
    double revisedPublishingInterval = 0;
    std::uint32_t revisedLifetimeCount = 0;
    std::uint32_t revisedMaxKeepAliveCount = 0;
    ORVALIS_UA_DESC;
};

// Has the same tuning fields as CreateSubscriptionRequest plus the subscriptionId to change, but
// no publishingEnabled. SetPublishingModeRequest sets that flag on its own.
struct ModifySubscriptionRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    double requestedPublishingInterval = 0;
    std::uint32_t requestedLifetimeCount = 0;
    std::uint32_t requestedMaxKeepAliveCount = 0;
    std::uint32_t maxNotificationsPerPublish = 0;
    std::uint8_t priority = 0;
    ORVALIS_UA_DESC;
};

struct ModifySubscriptionResponse {
    ResponseHeader responseHeader;
    double revisedPublishingInterval = 0;
    std::uint32_t revisedLifetimeCount = 0;
    std::uint32_t revisedMaxKeepAliveCount = 0;
    ORVALIS_UA_DESC;
};

struct SetPublishingModeRequest {
    RequestHeader requestHeader;
    bool publishingEnabled = true;
    std::vector<std::uint32_t> subscriptionIds;
    ORVALIS_UA_DESC;
};

// Shared by four replies through the aliases below: SetPublishingModeResponse,
// DeleteSubscriptionsResponse, SetMonitoringModeResponse and DeleteMonitoredItemsResponse. Their
// C++ types are identical, so only the ids in the encoding namespace tell them apart.
struct StatusResultsResponse {
    ResponseHeader responseHeader;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};
using SetPublishingModeResponse = StatusResultsResponse;

struct DeleteSubscriptionsRequest {
    RequestHeader requestHeader;
    std::vector<std::uint32_t> subscriptionIds;
    ORVALIS_UA_DESC;
};
using DeleteSubscriptionsResponse = StatusResultsResponse;

struct SubscriptionAcknowledgement {
    std::uint32_t subscriptionId = 0;
    std::uint32_t sequenceNumber = 0;
    ORVALIS_UA_DESC;
};

// notificationData holds encoded ExtensionObjects. DataChangeNotification and
// StatusChangeNotification are structures such a body can carry.
struct NotificationMessage {
    std::uint32_t sequenceNumber = 0;
    DateTime publishTime = 0;
    std::vector<ExtensionObject> notificationData;
    ORVALIS_UA_DESC;
};

// Carries only acknowledgements. An empty vector acknowledges nothing.
struct PublishRequest {
    RequestHeader requestHeader;
    std::vector<SubscriptionAcknowledgement> subscriptionAcknowledgements;
    ORVALIS_UA_DESC;
};

struct PublishResponse {
    ResponseHeader responseHeader;
    std::uint32_t subscriptionId = 0;
    // Sequence numbers here have the same uint32 type as NotificationMessage::sequenceNumber and
    // SubscriptionAcknowledgement::sequenceNumber.
    std::vector<std::uint32_t> availableSequenceNumbers;
    bool moreNotifications = false;
    NotificationMessage notificationMessage;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct RepublishRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    std::uint32_t retransmitSequenceNumber = 0;
    ORVALIS_UA_DESC;
};

struct RepublishResponse {
    ResponseHeader responseHeader;
    NotificationMessage notificationMessage;
    ORVALIS_UA_DESC;
};

struct MonitoredItemNotification {
    // Matches the clientHandle given in MonitoringParameters when the item was created.
    std::uint32_t clientHandle = 0;
    DataValue value;
    ORVALIS_UA_DESC;
};

struct DataChangeNotification {
    std::vector<MonitoredItemNotification> monitoredItems;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct StatusChangeNotification {
    StatusCode status = 0;
    DiagnosticInfo diagnosticInfo;
    ORVALIS_UA_DESC;
};

// Carried inside MonitoringParameters::filter, which is an ExtensionObject whose body is a
// ByteString. The filter is therefore stored there as encoded bytes, not as a typed field.
struct DataChangeFilter {
    std::int32_t trigger = 1;  // 0 status, 1 status and value, 2 status, value and timestamp
    std::uint32_t deadbandType = 0;
    double deadbandValue = 0;
    ORVALIS_UA_DESC;
};

// ---- monitored items ----

struct MonitoringParameters {
    std::uint32_t clientHandle = 0;
    double samplingInterval = 0;
    // Left at its default, the encoding is 0 and there is no filter body.
    ExtensionObject filter;
    std::uint32_t queueSize = 0;
    bool discardOldest = true;
    ORVALIS_UA_DESC;
};

struct MonitoredItemCreateRequest {
    // Reuses ReadValueId, so it inherits the default attributeId of 13.
    ReadValueId itemToMonitor;
    std::int32_t monitoringMode = 2;  // 0 disabled, 1 sampling, 2 reporting
    MonitoringParameters requestedParameters;
    ORVALIS_UA_DESC;
};

struct MonitoredItemCreateResult {
    StatusCode statusCode = 0;
    std::uint32_t monitoredItemId = 0;
    double revisedSamplingInterval = 0;
    std::uint32_t revisedQueueSize = 0;
    ExtensionObject filterResult;
    ORVALIS_UA_DESC;
};

struct CreateMonitoredItemsRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    std::int32_t timestampsToReturn = 0;
    std::vector<MonitoredItemCreateRequest> itemsToCreate;
    ORVALIS_UA_DESC;
};

struct CreateMonitoredItemsResponse {
    ResponseHeader responseHeader;
    std::vector<MonitoredItemCreateResult> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct MonitoredItemModifyRequest {
    // Identifies the item by the monitoredItemId that MonitoredItemCreateResult returns, with no
    // ReadValueId. The monitored attribute is not part of this request.
    std::uint32_t monitoredItemId = 0;
    MonitoringParameters requestedParameters;
    ORVALIS_UA_DESC;
};

struct MonitoredItemModifyResult {
    StatusCode statusCode = 0;
    double revisedSamplingInterval = 0;
    std::uint32_t revisedQueueSize = 0;
    ExtensionObject filterResult;
    ORVALIS_UA_DESC;
};

struct ModifyMonitoredItemsRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    std::int32_t timestampsToReturn = 0;
    std::vector<MonitoredItemModifyRequest> itemsToModify;
    ORVALIS_UA_DESC;
};

struct ModifyMonitoredItemsResponse {
    ResponseHeader responseHeader;
    std::vector<MonitoredItemModifyResult> results;
    std::vector<DiagnosticInfo> diagnosticInfos;
    ORVALIS_UA_DESC;
};

struct SetMonitoringModeRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    // Defaults to 0, while MonitoredItemCreateRequest::monitoringMode defaults to 2.
    std::int32_t monitoringMode = 0;
    std::vector<std::uint32_t> monitoredItemIds;
    ORVALIS_UA_DESC;
};
using SetMonitoringModeResponse = StatusResultsResponse;

struct DeleteMonitoredItemsRequest {
    RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    std::vector<std::uint32_t> monitoredItemIds;
    ORVALIS_UA_DESC;
};
using DeleteMonitoredItemsResponse = StatusResultsResponse;

// ---- values of the server object ----

struct BuildInfo {
    std::string productUri;
    std::string manufacturerName;
    std::string productName;
    std::string softwareVersion;
    std::string buildNumber;
    DateTime buildDate = 0;
    ORVALIS_UA_DESC;
};

// Nests BuildInfo by value. startTime and currentTime use DateTime ticks, while
// secondsTillShutdown counts whole seconds.
struct ServerStatusDataType {
    DateTime startTime = 0;
    DateTime currentTime = 0;
    std::int32_t state = 0;
    BuildInfo buildInfo;
    std::uint32_t secondsTillShutdown = 0;
    LocalizedText shutdownReason;
    ORVALIS_UA_DESC;
};

// Twelve uint32 counters, all starting at 0. Moving one of them changes which counter a peer reads
// at that position.
struct ServerDiagnosticsSummaryDataType {
    std::uint32_t serverViewCount = 0;
    std::uint32_t currentSessionCount = 0;
    std::uint32_t cumulatedSessionCount = 0;
    std::uint32_t securityRejectedSessionCount = 0;
    std::uint32_t rejectedSessionCount = 0;
    std::uint32_t sessionTimeoutCount = 0;
    std::uint32_t sessionAbortCount = 0;
    std::uint32_t currentSubscriptionCount = 0;
    std::uint32_t cumulatedSubscriptionCount = 0;
    std::uint32_t publishingIntervalCount = 0;
    std::uint32_t securityRejectedRequestsCount = 0;
    std::uint32_t rejectedRequestsCount = 0;
    ORVALIS_UA_DESC;
};

// Holds low and high as given. Nothing here requires low to be at most high.
struct Range {
    double low = 0;
    double high = 0;
    ORVALIS_UA_DESC;
};

#undef ORVALIS_UA_DESC

// Binary encoding ids of the responses that share a structure with others.
namespace encoding {
// Plain constants with no link to the structs above, so the compiler cannot catch a mismatch. The
// four ids for the StatusResultsResponse aliases are what separate replies that share one C++
// type.
constexpr std::uint32_t kCloseSecureChannelResponse = 455;
constexpr std::uint32_t kSetPublishingModeResponse = 802;
constexpr std::uint32_t kDeleteSubscriptionsResponse = 850;
constexpr std::uint32_t kSetMonitoringModeResponse = 772;
constexpr std::uint32_t kDeleteMonitoredItemsResponse = 784;
// These ids name possible typeIds for ActivateSessionRequest::userIdentityToken. The two filter
// ids that follow name possible typeIds for MonitoringParameters::filter.
constexpr std::uint32_t kUserNameIdentityToken = 324;
constexpr std::uint32_t kX509IdentityToken = 327;
constexpr std::uint32_t kIssuedIdentityToken = 940;
constexpr std::uint32_t kEventFilter = 727;
constexpr std::uint32_t kAggregateFilter = 730;
}  // namespace encoding

}  // namespace orvalis::opc::ua
