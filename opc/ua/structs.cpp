/*
 * Builds one constant StructDesc per structure: a name string, a number and an ordered list of
 * entries, each binding a member pointer to a field name. Field entries also carry a FieldType tag
 * for a built-in kind, while Nested entries carry no tag. In every Request descriptor the first
 * entry is a Nested requestHeader, and in every Response descriptor, ServiceFault included, it is
 * a Nested responseHeader. Enumerated values such as securityMode or browseDirection are tagged
 * Int32, and plural-named fields carry the same tag as single ones, so the tag alone never marks a
 * list.
 */
#include "opc/ua/structs.h"

namespace orvalis::opc::ua {

using F = FieldType;

// Any code that walks these lists sees the entries in the order they are written, so reordering a
// list changes that walk. These are namespace-scope const objects. If their construction is not
// constant, code in another translation unit's static initializers may reach them before they are
// built. The authenticationToken here is a NodeId, not bytes or text.
const StructDesc RequestHeader::desc{
    "RequestHeader",
    389,
    {
        Field<&RequestHeader::authenticationToken, F::NodeId>("authenticationToken"),
        Field<&RequestHeader::timestamp, F::DateTime>("timestamp"),
        Field<&RequestHeader::requestHandle, F::UInt32>("requestHandle"),
        Field<&RequestHeader::returnDiagnostics, F::UInt32>("returnDiagnostics"),
        Field<&RequestHeader::auditEntryId, F::String>("auditEntryId"),
        Field<&RequestHeader::timeoutHint, F::UInt32>("timeoutHint"),
        Field<&RequestHeader::additionalHeader, F::ExtensionObject>("additionalHeader"),
    }};

// Has six entries and, unlike RequestHeader, no authenticationToken. serviceResult is tagged
// StatusCode, so its value can go straight to status::IsBad. timestamp and requestHandle keep the
// same names and kinds as in RequestHeader, but they are separate members.
const StructDesc ResponseHeader::desc{
    "ResponseHeader",
    392,
    {
        Field<&ResponseHeader::timestamp, F::DateTime>("timestamp"),
        Field<&ResponseHeader::requestHandle, F::UInt32>("requestHandle"),
        Field<&ResponseHeader::serviceResult, F::StatusCode>("serviceResult"),
        Field<&ResponseHeader::serviceDiagnostics, F::DiagnosticInfo>("serviceDiagnostics"),
        Field<&ResponseHeader::stringTable, F::String>("stringTable"),
        Field<&ResponseHeader::additionalHeader, F::ExtensionObject>("additionalHeader"),
    }};

// Holds nothing but the nested response header, so anything a fault reports, such as its
// serviceResult, has to be set inside that header.
const StructDesc ServiceFault::desc{"ServiceFault",
                                    397,
                                    {
                                        Nested<&ServiceFault::responseHeader>("responseHeader"),
                                    }};

// Has four tagged entries and no Nested part. revisedLifetime is a UInt32, while the session
// timeouts further down are Doubles, so lifetimes and timeouts do not share one kind across this
// file.
const StructDesc ChannelSecurityToken::desc{
    "ChannelSecurityToken",
    443,
    {
        Field<&ChannelSecurityToken::channelId, F::UInt32>("channelId"),
        Field<&ChannelSecurityToken::tokenId, F::UInt32>("tokenId"),
        Field<&ChannelSecurityToken::createdAt, F::DateTime>("createdAt"),
        Field<&ChannelSecurityToken::revisedLifetime, F::UInt32>("revisedLifetime"),
    }};

// requestType and securityMode are tagged Int32, so the descriptor puts no limit on them: any
// 32-bit signed value passes through it, and range checks must happen elsewhere.
const StructDesc OpenSecureChannelRequest::desc{
    "OpenSecureChannelRequest",
    446,
    {
        Nested<&OpenSecureChannelRequest::requestHeader>("requestHeader"),
        Field<&OpenSecureChannelRequest::clientProtocolVersion, F::UInt32>("clientProtocolVersion"),
        Field<&OpenSecureChannelRequest::requestType, F::Int32>("requestType"),
        Field<&OpenSecureChannelRequest::securityMode, F::Int32>("securityMode"),
        Field<&OpenSecureChannelRequest::clientNonce, F::ByteString>("clientNonce"),
        Field<&OpenSecureChannelRequest::requestedLifetime, F::UInt32>("requestedLifetime"),
    }};

// responseHeader and securityToken are Nested, so they carry no FieldType tag here. Only
// serverProtocolVersion and serverNonce have tags, and the nonce is kept as raw bytes.
const StructDesc OpenSecureChannelResponse::desc{
    "OpenSecureChannelResponse",
    449,
    {
        Nested<&OpenSecureChannelResponse::responseHeader>("responseHeader"),
        Field<&OpenSecureChannelResponse::serverProtocolVersion, F::UInt32>("serverProtocolVersion"),
        Nested<&OpenSecureChannelResponse::securityToken>("securityToken"),
        Field<&OpenSecureChannelResponse::serverNonce, F::ByteString>("serverNonce"),
    }};

// Has only the request header, so this request carries nothing beyond the header's own fields.
const StructDesc CloseSecureChannelRequest::desc{
    "CloseSecureChannelRequest",
    452,
    {
        Nested<&CloseSecureChannelRequest::requestHeader>("requestHeader"),
    }};

// discoveryUrls has the same String tag as the single applicationUri, so the tags here do not tell
// a list from one value. applicationType is Int32, like the other enumerated fields.
const StructDesc ApplicationDescription::desc{
    "ApplicationDescription",
    310,
    {
        Field<&ApplicationDescription::applicationUri, F::String>("applicationUri"),
        Field<&ApplicationDescription::productUri, F::String>("productUri"),
        Field<&ApplicationDescription::applicationName, F::LocalizedText>("applicationName"),
        Field<&ApplicationDescription::applicationType, F::Int32>("applicationType"),
        Field<&ApplicationDescription::gatewayServerUri, F::String>("gatewayServerUri"),
        Field<&ApplicationDescription::discoveryProfileUri, F::String>("discoveryProfileUri"),
        Field<&ApplicationDescription::discoveryUrls, F::String>("discoveryUrls"),
    }};

// Has five entries, four of them Strings. tokenType is Int32, and policyId is a plain String with
// no rule in this table tying it to anything else.
const StructDesc UserTokenPolicy::desc{
    "UserTokenPolicy",
    306,
    {
        Field<&UserTokenPolicy::policyId, F::String>("policyId"),
        Field<&UserTokenPolicy::tokenType, F::Int32>("tokenType"),
        Field<&UserTokenPolicy::issuedTokenType, F::String>("issuedTokenType"),
        Field<&UserTokenPolicy::issuerEndpointUrl, F::String>("issuerEndpointUrl"),
        Field<&UserTokenPolicy::securityPolicyUri, F::String>("securityPolicyUri"),
    }};

// securityLevel is Byte-tagged, as are only the two subscription priority fields, so it holds an
// 8-bit value. server and userIdentityTokens are the only Nested entries, and the
// serverCertificate is kept as bytes.
const StructDesc EndpointDescription::desc{
    "EndpointDescription",
    314,
    {
        Field<&EndpointDescription::endpointUrl, F::String>("endpointUrl"),
        Nested<&EndpointDescription::server>("server"),
        Field<&EndpointDescription::serverCertificate, F::ByteString>("serverCertificate"),
        Field<&EndpointDescription::securityMode, F::Int32>("securityMode"),
        Field<&EndpointDescription::securityPolicyUri, F::String>("securityPolicyUri"),
        Nested<&EndpointDescription::userIdentityTokens>("userIdentityTokens"),
        Field<&EndpointDescription::transportProfileUri, F::String>("transportProfileUri"),
        Field<&EndpointDescription::securityLevel, F::Byte>("securityLevel"),
    }};

// endpointUrl, localeIds and profileUris all carry the String tag, so the single URL and the two
// plural-named fields look alike in this table.
const StructDesc GetEndpointsRequest::desc{
    "GetEndpointsRequest",
    428,
    {
        Nested<&GetEndpointsRequest::requestHeader>("requestHeader"),
        Field<&GetEndpointsRequest::endpointUrl, F::String>("endpointUrl"),
        Field<&GetEndpointsRequest::localeIds, F::String>("localeIds"),
        Field<&GetEndpointsRequest::profileUris, F::String>("profileUris"),
    }};

// Both entries are Nested, so this descriptor carries no FieldType tag at all.
const StructDesc GetEndpointsResponse::desc{
    "GetEndpointsResponse",
    431,
    {
        Nested<&GetEndpointsResponse::responseHeader>("responseHeader"),
        Nested<&GetEndpointsResponse::endpoints>("endpoints"),
    }};

// Uses the same four-entry order as GetEndpointsRequest. Only the last entry differs, serverUris
// in place of profileUris, and it is still String-tagged.
const StructDesc FindServersRequest::desc{
    "FindServersRequest",
    422,
    {
        Nested<&FindServersRequest::requestHeader>("requestHeader"),
        Field<&FindServersRequest::endpointUrl, F::String>("endpointUrl"),
        Field<&FindServersRequest::localeIds, F::String>("localeIds"),
        Field<&FindServersRequest::serverUris, F::String>("serverUris"),
    }};

// Uses the same all-Nested, two-entry layout as GetEndpointsResponse, with servers in place of
// endpoints.
const StructDesc FindServersResponse::desc{"FindServersResponse",
                                           425,
                                           {
                                               Nested<&FindServersResponse::responseHeader>("responseHeader"),
                                               Nested<&FindServersResponse::servers>("servers"),
                                           }};

// Both entries are ByteStrings kept as raw bytes. This table neither parses the certificate nor
// checks the signature.
const StructDesc SignedSoftwareCertificate::desc{
    "SignedSoftwareCertificate",
    346,
    {
        Field<&SignedSoftwareCertificate::certificateData, F::ByteString>("certificateData"),
        Field<&SignedSoftwareCertificate::signature, F::ByteString>("signature"),
    }};

// Pairs an algorithm String with the signature bytes. No rule here ties the algorithm name to the
// length or form of the signature.
const StructDesc SignatureData::desc{"SignatureData",
                                     458,
                                     {
                                         Field<&SignatureData::algorithm, F::String>("algorithm"),
                                         Field<&SignatureData::signature, F::ByteString>("signature"),
                                     }};

// Has nine entries. requestedSessionTimeout is a Double while maxResponseMessageSize is a UInt32,
// so a size of 0 is an ordinary value as far as this table goes. The nonce and certificate are raw
// bytes.
const StructDesc CreateSessionRequest::desc{
    "CreateSessionRequest",
    461,
    {
        Nested<&CreateSessionRequest::requestHeader>("requestHeader"),
        Nested<&CreateSessionRequest::clientDescription>("clientDescription"),
        Field<&CreateSessionRequest::serverUri, F::String>("serverUri"),
        Field<&CreateSessionRequest::endpointUrl, F::String>("endpointUrl"),
        Field<&CreateSessionRequest::sessionName, F::String>("sessionName"),
        Field<&CreateSessionRequest::clientNonce, F::ByteString>("clientNonce"),
        Field<&CreateSessionRequest::clientCertificate, F::ByteString>("clientCertificate"),
        Field<&CreateSessionRequest::requestedSessionTimeout, F::Double>("requestedSessionTimeout"),
        Field<&CreateSessionRequest::maxResponseMessageSize, F::UInt32>("maxResponseMessageSize"),
    }};

// Has ten entries, second only to the twelve-counter summary below. sessionId and
// authenticationToken are both NodeIds, the same kind as the first entry of RequestHeader. Three
// of the entries are Nested.
const StructDesc CreateSessionResponse::desc{
    "CreateSessionResponse",
    464,
    {
        Nested<&CreateSessionResponse::responseHeader>("responseHeader"),
        Field<&CreateSessionResponse::sessionId, F::NodeId>("sessionId"),
        Field<&CreateSessionResponse::authenticationToken, F::NodeId>("authenticationToken"),
        Field<&CreateSessionResponse::revisedSessionTimeout, F::Double>("revisedSessionTimeout"),
        Field<&CreateSessionResponse::serverNonce, F::ByteString>("serverNonce"),
        Field<&CreateSessionResponse::serverCertificate, F::ByteString>("serverCertificate"),
        Nested<&CreateSessionResponse::serverEndpoints>("serverEndpoints"),
        Nested<&CreateSessionResponse::serverSoftwareCertificates>("serverSoftwareCertificates"),
        Nested<&CreateSessionResponse::serverSignature>("serverSignature"),
        Field<&CreateSessionResponse::maxRequestMessageSize, F::UInt32>("maxRequestMessageSize"),
    }};

// userIdentityToken is an ExtensionObject, so this descriptor does not fix which identity
// structure it holds. localeIds is String-tagged like the other plural-named fields.
const StructDesc ActivateSessionRequest::desc{
    "ActivateSessionRequest",
    467,
    {
        Nested<&ActivateSessionRequest::requestHeader>("requestHeader"),
        Nested<&ActivateSessionRequest::clientSignature>("clientSignature"),
        Nested<&ActivateSessionRequest::clientSoftwareCertificates>("clientSoftwareCertificates"),
        Field<&ActivateSessionRequest::localeIds, F::String>("localeIds"),
        Field<&ActivateSessionRequest::userIdentityToken, F::ExtensionObject>("userIdentityToken"),
        Nested<&ActivateSessionRequest::userTokenSignature>("userTokenSignature"),
    }};

// results uses the StatusCode tag, so each value it holds can be tested with status::IsBad.
// diagnosticInfos follows it, the same order as in the other result-bearing responses.
const StructDesc ActivateSessionResponse::desc{
    "ActivateSessionResponse",
    470,
    {
        Nested<&ActivateSessionResponse::responseHeader>("responseHeader"),
        Field<&ActivateSessionResponse::serverNonce, F::ByteString>("serverNonce"),
        Field<&ActivateSessionResponse::results, F::StatusCode>("results"),
        Field<&ActivateSessionResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Has a single String entry, policyId, so there is no entry order to keep.
const StructDesc AnonymousIdentityToken::desc{
    "AnonymousIdentityToken",
    321,
    {
        Field<&AnonymousIdentityToken::policyId, F::String>("policyId"),
    }};

// deleteSubscriptions is the only entry besides the header, a Boolean.
const StructDesc CloseSessionRequest::desc{
    "CloseSessionRequest",
    473,
    {
        Nested<&CloseSessionRequest::requestHeader>("requestHeader"),
        Field<&CloseSessionRequest::deleteSubscriptions, F::Boolean>("deleteSubscriptions"),
    }};

// Has only the response header, with no per-call result list.
const StructDesc CloseSessionResponse::desc{
    "CloseSessionResponse",
    476,
    {
        Nested<&CloseSessionResponse::responseHeader>("responseHeader"),
    }};

// Its own requestHandle sits beside the nested header, which also has a requestHandle. The two are
// separate members, and nothing in this table links them.
const StructDesc CancelRequest::desc{"CancelRequest",
                                     479,
                                     {
                                         Nested<&CancelRequest::requestHeader>("requestHeader"),
                                         Field<&CancelRequest::requestHandle, F::UInt32>("requestHandle"),
                                     }};

// cancelCount is a UInt32 count, and this response has no StatusCode results list, unlike most
// responses here.
const StructDesc CancelResponse::desc{"CancelResponse",
                                      482,
                                      {
                                          Nested<&CancelResponse::responseHeader>("responseHeader"),
                                          Field<&CancelResponse::cancelCount, F::UInt32>("cancelCount"),
                                      }};

// nodesToRegister uses the NodeId tag, the same tag as the single nodeId entries elsewhere.
const StructDesc RegisterNodesRequest::desc{
    "RegisterNodesRequest",
    560,
    {
        Nested<&RegisterNodesRequest::requestHeader>("requestHeader"),
        Field<&RegisterNodesRequest::nodesToRegister, F::NodeId>("nodesToRegister"),
    }};

// registeredNodeIds uses the same NodeId tag as the request's list, so both sides hold values of
// one kind.
const StructDesc RegisterNodesResponse::desc{
    "RegisterNodesResponse",
    563,
    {
        Nested<&RegisterNodesResponse::responseHeader>("responseHeader"),
        Field<&RegisterNodesResponse::registeredNodeIds, F::NodeId>("registeredNodeIds"),
    }};

// Has the same two-entry layout as RegisterNodesRequest, with nodesToUnregister in place of
// nodesToRegister.
const StructDesc UnregisterNodesRequest::desc{
    "UnregisterNodesRequest",
    566,
    {
        Nested<&UnregisterNodesRequest::requestHeader>("requestHeader"),
        Field<&UnregisterNodesRequest::nodesToUnregister, F::NodeId>("nodesToUnregister"),
    }};

// Has only the response header, with no per-node result list, unlike RegisterNodesResponse.
const StructDesc UnregisterNodesResponse::desc{
    "UnregisterNodesResponse",
    569,
    {
        Nested<&UnregisterNodesResponse::responseHeader>("responseHeader"),
    }};

// Three tagged scalars: a NodeId, a DateTime and a UInt32 version. BrowseRequest holds a Nested
// entry named view.
const StructDesc ViewDescription::desc{"ViewDescription",
                                       513,
                                       {
                                           Field<&ViewDescription::viewId, F::NodeId>("viewId"),
                                           Field<&ViewDescription::timestamp, F::DateTime>("timestamp"),
                                           Field<&ViewDescription::viewVersion, F::UInt32>("viewVersion"),
                                       }};

// browseDirection is Int32 while nodeClassMask and resultMask are UInt32, so the masks keep all 32
// bits unsigned and a mask of 0 is just a value here.
const StructDesc BrowseDescription::desc{
    "BrowseDescription",
    516,
    {
        Field<&BrowseDescription::nodeId, F::NodeId>("nodeId"),
        Field<&BrowseDescription::browseDirection, F::Int32>("browseDirection"),
        Field<&BrowseDescription::referenceTypeId, F::NodeId>("referenceTypeId"),
        Field<&BrowseDescription::includeSubtypes, F::Boolean>("includeSubtypes"),
        Field<&BrowseDescription::nodeClassMask, F::UInt32>("nodeClassMask"),
        Field<&BrowseDescription::resultMask, F::UInt32>("resultMask"),
    }};

// nodeId and typeDefinition are ExpandedNodeId here, while BrowseDescription's nodeId is a plain
// NodeId. The same field name maps to different kinds in different descriptors, so code keyed on
// names alone would mix them up.
const StructDesc ReferenceDescription::desc{
    "ReferenceDescription",
    520,
    {
        Field<&ReferenceDescription::referenceTypeId, F::NodeId>("referenceTypeId"),
        Field<&ReferenceDescription::isForward, F::Boolean>("isForward"),
        Field<&ReferenceDescription::nodeId, F::ExpandedNodeId>("nodeId"),
        Field<&ReferenceDescription::browseName, F::QualifiedName>("browseName"),
        Field<&ReferenceDescription::displayName, F::LocalizedText>("displayName"),
        Field<&ReferenceDescription::nodeClass, F::Int32>("nodeClass"),
        Field<&ReferenceDescription::typeDefinition, F::ExpandedNodeId>("typeDefinition"),
    }};

// statusCode comes first, continuationPoint is raw bytes and references is Nested. An empty
// continuationPoint is simply an empty ByteString to this table.
const StructDesc BrowseResult::desc{
    "BrowseResult",
    524,
    {
        Field<&BrowseResult::statusCode, F::StatusCode>("statusCode"),
        Field<&BrowseResult::continuationPoint, F::ByteString>("continuationPoint"),
        Nested<&BrowseResult::references>("references"),
    }};

// The order is header, Nested view, the UInt32 requestedMaxReferencesPerNode, then Nested
// nodesToBrowse.
const StructDesc BrowseRequest::desc{
    "BrowseRequest",
    527,
    {
        Nested<&BrowseRequest::requestHeader>("requestHeader"),
        Nested<&BrowseRequest::view>("view"),
        Field<&BrowseRequest::requestedMaxReferencesPerNode, F::UInt32>("requestedMaxReferencesPerNode"),
        Nested<&BrowseRequest::nodesToBrowse>("nodesToBrowse"),
    }};

// results is Nested while diagnosticInfos carries a tag. BrowseNextResponse and
// TranslateBrowsePathsToNodeIdsResponse repeat this three-entry pattern.
const StructDesc BrowseResponse::desc{
    "BrowseResponse",
    530,
    {
        Nested<&BrowseResponse::responseHeader>("responseHeader"),
        Nested<&BrowseResponse::results>("results"),
        Field<&BrowseResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// releaseContinuationPoints comes before the list of continuationPoints. That list carries the
// ByteString tag, like BrowseResult's single continuationPoint.
const StructDesc BrowseNextRequest::desc{
    "BrowseNextRequest",
    533,
    {
        Nested<&BrowseNextRequest::requestHeader>("requestHeader"),
        Field<&BrowseNextRequest::releaseContinuationPoints, F::Boolean>("releaseContinuationPoints"),
        Field<&BrowseNextRequest::continuationPoints, F::ByteString>("continuationPoints"),
    }};

// Has the same three entries, in the same order and kinds, as BrowseResponse.
const StructDesc BrowseNextResponse::desc{
    "BrowseNextResponse",
    536,
    {
        Nested<&BrowseNextResponse::responseHeader>("responseHeader"),
        Nested<&BrowseNextResponse::results>("results"),
        Field<&BrowseNextResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Two Booleans, isInverse and includeSubtypes, sit between the NodeId reference type and the
// QualifiedName target.
const StructDesc RelativePathElement::desc{
    "RelativePathElement",
    539,
    {
        Field<&RelativePathElement::referenceTypeId, F::NodeId>("referenceTypeId"),
        Field<&RelativePathElement::isInverse, F::Boolean>("isInverse"),
        Field<&RelativePathElement::includeSubtypes, F::Boolean>("includeSubtypes"),
        Field<&RelativePathElement::targetName, F::QualifiedName>("targetName"),
    }};

// Its only entry is the Nested elements member.
const StructDesc RelativePath::desc{"RelativePath",
                                    542,
                                    {
                                        Nested<&RelativePath::elements>("elements"),
                                    }};

// A NodeId starting point followed by a Nested relativePath.
const StructDesc BrowsePath::desc{"BrowsePath",
                                  545,
                                  {
                                      Field<&BrowsePath::startingNode, F::NodeId>("startingNode"),
                                      Nested<&BrowsePath::relativePath>("relativePath"),
                                  }};

// targetId is an ExpandedNodeId, unlike BrowsePath's plain NodeId startingNode, and
// remainingPathIndex is a UInt32.
const StructDesc BrowsePathTarget::desc{
    "BrowsePathTarget",
    548,
    {
        Field<&BrowsePathTarget::targetId, F::ExpandedNodeId>("targetId"),
        Field<&BrowsePathTarget::remainingPathIndex, F::UInt32>("remainingPathIndex"),
    }};

// The StatusCode-tagged statusCode comes before the Nested targets.
const StructDesc BrowsePathResult::desc{"BrowsePathResult",
                                        551,
                                        {
                                            Field<&BrowsePathResult::statusCode, F::StatusCode>("statusCode"),
                                            Nested<&BrowsePathResult::targets>("targets"),
                                        }};

// Has only the header and a Nested browsePaths list, so every path is described by that member.
const StructDesc TranslateBrowsePathsToNodeIdsRequest::desc{
    "TranslateBrowsePathsToNodeIdsRequest",
    554,
    {
        Nested<&TranslateBrowsePathsToNodeIdsRequest::requestHeader>("requestHeader"),
        Nested<&TranslateBrowsePathsToNodeIdsRequest::browsePaths>("browsePaths"),
    }};

// Uses the same three-entry pattern as BrowseResponse: header, Nested results and tagged
// diagnosticInfos.
const StructDesc TranslateBrowsePathsToNodeIdsResponse::desc{
    "TranslateBrowsePathsToNodeIdsResponse",
    557,
    {
        Nested<&TranslateBrowsePathsToNodeIdsResponse::responseHeader>("responseHeader"),
        Nested<&TranslateBrowsePathsToNodeIdsResponse::results>("results"),
        Field<&TranslateBrowsePathsToNodeIdsResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// indexRange is kept as a String and dataEncoding as a QualifiedName. This table does not parse or
// check the range text, so a malformed range passes through it unchanged.
const StructDesc ReadValueId::desc{"ReadValueId",
                                   628,
                                   {
                                       Field<&ReadValueId::nodeId, F::NodeId>("nodeId"),
                                       Field<&ReadValueId::attributeId, F::UInt32>("attributeId"),
                                       Field<&ReadValueId::indexRange, F::String>("indexRange"),
                                       Field<&ReadValueId::dataEncoding, F::QualifiedName>("dataEncoding"),
                                   }};

// maxAge is a Double and timestampsToReturn an Int32. status.h lists BadMaxAgeInvalid and
// BadTimestampsToReturnInvalid, but nothing in this descriptor checks either value.
const StructDesc ReadRequest::desc{
    "ReadRequest",
    631,
    {
        Nested<&ReadRequest::requestHeader>("requestHeader"),
        Field<&ReadRequest::maxAge, F::Double>("maxAge"),
        Field<&ReadRequest::timestampsToReturn, F::Int32>("timestampsToReturn"),
        Nested<&ReadRequest::nodesToRead>("nodesToRead"),
    }};

// results uses the DataValue tag, unlike WriteResponse, whose results are StatusCode-tagged.
const StructDesc ReadResponse::desc{
    "ReadResponse",
    634,
    {
        Nested<&ReadResponse::responseHeader>("responseHeader"),
        Field<&ReadResponse::results, F::DataValue>("results"),
        Field<&ReadResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Repeats the first three entries of ReadValueId in the same order, then adds a DataValue where
// ReadValueId has dataEncoding.
const StructDesc WriteValue::desc{"WriteValue",
                                  670,
                                  {
                                      Field<&WriteValue::nodeId, F::NodeId>("nodeId"),
                                      Field<&WriteValue::attributeId, F::UInt32>("attributeId"),
                                      Field<&WriteValue::indexRange, F::String>("indexRange"),
                                      Field<&WriteValue::value, F::DataValue>("value"),
                                  }};

// Has the header plus a Nested nodesToWrite list.
const StructDesc WriteRequest::desc{"WriteRequest",
                                    673,
                                    {
                                        Nested<&WriteRequest::requestHeader>("requestHeader"),
                                        Nested<&WriteRequest::nodesToWrite>("nodesToWrite"),
                                    }};

// Has the same three entries, in the same kinds and order, as StatusResultsResponse further down.
const StructDesc WriteResponse::desc{
    "WriteResponse",
    676,
    {
        Nested<&WriteResponse::responseHeader>("responseHeader"),
        Field<&WriteResponse::results, F::StatusCode>("results"),
        Field<&WriteResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Has seven entries, ending with a Boolean publishingEnabled and a Byte priority. The interval is
// a Double, while the lifetime, keep-alive and per-publish limits are UInt32.
const StructDesc CreateSubscriptionRequest::desc{
    "CreateSubscriptionRequest",
    787,
    {
        Nested<&CreateSubscriptionRequest::requestHeader>("requestHeader"),
        Field<&CreateSubscriptionRequest::requestedPublishingInterval, F::Double>(
            "requestedPublishingInterval"),
        Field<&CreateSubscriptionRequest::requestedLifetimeCount, F::UInt32>("requestedLifetimeCount"),
        Field<&CreateSubscriptionRequest::requestedMaxKeepAliveCount, F::UInt32>(
            "requestedMaxKeepAliveCount"),
        Field<&CreateSubscriptionRequest::maxNotificationsPerPublish, F::UInt32>(
            "maxNotificationsPerPublish"),
        Field<&CreateSubscriptionRequest::publishingEnabled, F::Boolean>("publishingEnabled"),
        Field<&CreateSubscriptionRequest::priority, F::Byte>("priority"),
    }};

// Returns a subscriptionId and three revised values. There is no revised
// maxNotificationsPerPublish or priority entry.
const StructDesc CreateSubscriptionResponse::desc{
    "CreateSubscriptionResponse",
    790,
    {
        Nested<&CreateSubscriptionResponse::responseHeader>("responseHeader"),
        Field<&CreateSubscriptionResponse::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&CreateSubscriptionResponse::revisedPublishingInterval, F::Double>("revisedPublishingInterval"),
        Field<&CreateSubscriptionResponse::revisedLifetimeCount, F::UInt32>("revisedLifetimeCount"),
        Field<&CreateSubscriptionResponse::revisedMaxKeepAliveCount, F::UInt32>("revisedMaxKeepAliveCount"),
    }};

// Like CreateSubscriptionRequest, but with subscriptionId after the header and no
// publishingEnabled entry. SetPublishingModeRequest is the only other request here with
// publishingEnabled.
const StructDesc ModifySubscriptionRequest::desc{
    "ModifySubscriptionRequest",
    793,
    {
        Nested<&ModifySubscriptionRequest::requestHeader>("requestHeader"),
        Field<&ModifySubscriptionRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&ModifySubscriptionRequest::requestedPublishingInterval, F::Double>(
            "requestedPublishingInterval"),
        Field<&ModifySubscriptionRequest::requestedLifetimeCount, F::UInt32>("requestedLifetimeCount"),
        Field<&ModifySubscriptionRequest::requestedMaxKeepAliveCount, F::UInt32>(
            "requestedMaxKeepAliveCount"),
        Field<&ModifySubscriptionRequest::maxNotificationsPerPublish, F::UInt32>(
            "maxNotificationsPerPublish"),
        Field<&ModifySubscriptionRequest::priority, F::Byte>("priority"),
    }};

// Has the three revised entries of CreateSubscriptionResponse, in the same order, without
// subscriptionId.
const StructDesc ModifySubscriptionResponse::desc{
    "ModifySubscriptionResponse",
    796,
    {
        Nested<&ModifySubscriptionResponse::responseHeader>("responseHeader"),
        Field<&ModifySubscriptionResponse::revisedPublishingInterval, F::Double>("revisedPublishingInterval"),
        Field<&ModifySubscriptionResponse::revisedLifetimeCount, F::UInt32>("revisedLifetimeCount"),
        Field<&ModifySubscriptionResponse::revisedMaxKeepAliveCount, F::UInt32>("revisedMaxKeepAliveCount"),
    }};

// subscriptionIds is UInt32-tagged, the same tag as the single subscriptionId fields.
const StructDesc SetPublishingModeRequest::desc{
    "SetPublishingModeRequest",
    799,
    {
        Nested<&SetPublishingModeRequest::requestHeader>("requestHeader"),
        Field<&SetPublishingModeRequest::publishingEnabled, F::Boolean>("publishingEnabled"),
        Field<&SetPublishingModeRequest::subscriptionIds, F::UInt32>("subscriptionIds"),
    }};

// The only descriptor in this file whose number is 0. No two other descriptors here share a
// number, so a new one should not reuse one.
const StructDesc StatusResultsResponse::desc{
    "StatusResultsResponse",
    0,
    {
        Nested<&StatusResultsResponse::responseHeader>("responseHeader"),
        Field<&StatusResultsResponse::results, F::StatusCode>("results"),
        Field<&StatusResultsResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Has the header plus a UInt32-tagged subscriptionIds list, the same tag as in
// SetPublishingModeRequest.
const StructDesc DeleteSubscriptionsRequest::desc{
    "DeleteSubscriptionsRequest",
    847,
    {
        Nested<&DeleteSubscriptionsRequest::requestHeader>("requestHeader"),
        Field<&DeleteSubscriptionsRequest::subscriptionIds, F::UInt32>("subscriptionIds"),
    }};

// Pairs a subscriptionId with a sequenceNumber, both UInt32. PublishRequest holds a Nested entry
// named subscriptionAcknowledgements.
const StructDesc SubscriptionAcknowledgement::desc{
    "SubscriptionAcknowledgement",
    823,
    {
        Field<&SubscriptionAcknowledgement::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&SubscriptionAcknowledgement::sequenceNumber, F::UInt32>("sequenceNumber"),
    }};

// notificationData is an ExtensionObject, so the concrete payload structure is not fixed by this
// descriptor.
const StructDesc NotificationMessage::desc{
    "NotificationMessage",
    805,
    {
        Field<&NotificationMessage::sequenceNumber, F::UInt32>("sequenceNumber"),
        Field<&NotificationMessage::publishTime, F::DateTime>("publishTime"),
        Field<&NotificationMessage::notificationData, F::ExtensionObject>("notificationData"),
    }};

// Its only entry besides the header is the Nested subscriptionAcknowledgements list.
const StructDesc PublishRequest::desc{
    "PublishRequest",
    826,
    {
        Nested<&PublishRequest::requestHeader>("requestHeader"),
        Nested<&PublishRequest::subscriptionAcknowledgements>("subscriptionAcknowledgements"),
    }};

// Has seven entries. The StatusCode-tagged results come after the Nested notificationMessage, and
// diagnosticInfos is last, as in the other result lists.
const StructDesc PublishResponse::desc{
    "PublishResponse",
    829,
    {
        Nested<&PublishResponse::responseHeader>("responseHeader"),
        Field<&PublishResponse::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&PublishResponse::availableSequenceNumbers, F::UInt32>("availableSequenceNumbers"),
        Field<&PublishResponse::moreNotifications, F::Boolean>("moreNotifications"),
        Nested<&PublishResponse::notificationMessage>("notificationMessage"),
        Field<&PublishResponse::results, F::StatusCode>("results"),
        Field<&PublishResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// retransmitSequenceNumber is a UInt32, the same kind as NotificationMessage's sequenceNumber and
// PublishResponse's availableSequenceNumbers.
const StructDesc RepublishRequest::desc{
    "RepublishRequest",
    832,
    {
        Nested<&RepublishRequest::requestHeader>("requestHeader"),
        Field<&RepublishRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&RepublishRequest::retransmitSequenceNumber, F::UInt32>("retransmitSequenceNumber"),
    }};

// Has the header plus one Nested notificationMessage, with no result list.
const StructDesc RepublishResponse::desc{
    "RepublishResponse",
    835,
    {
        Nested<&RepublishResponse::responseHeader>("responseHeader"),
        Nested<&RepublishResponse::notificationMessage>("notificationMessage"),
    }};

// A UInt32 clientHandle paired with a DataValue. MonitoringParameters also has a UInt32
// clientHandle, but this table does not link the two.
const StructDesc MonitoredItemNotification::desc{
    "MonitoredItemNotification",
    808,
    {
        Field<&MonitoredItemNotification::clientHandle, F::UInt32>("clientHandle"),
        Field<&MonitoredItemNotification::value, F::DataValue>("value"),
    }};

// monitoredItems is Nested, and diagnosticInfos is the only tagged entry.
const StructDesc DataChangeNotification::desc{
    "DataChangeNotification",
    811,
    {
        Nested<&DataChangeNotification::monitoredItems>("monitoredItems"),
        Field<&DataChangeNotification::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Has one StatusCode and a singular diagnosticInfo entry, not the plural diagnosticInfos used
// elsewhere.
const StructDesc StatusChangeNotification::desc{
    "StatusChangeNotification",
    820,
    {
        Field<&StatusChangeNotification::status, F::StatusCode>("status"),
        Field<&StatusChangeNotification::diagnosticInfo, F::DiagnosticInfo>("diagnosticInfo"),
    }};

// trigger is Int32 but deadbandType is UInt32, and deadbandValue is a Double. Code that compares
// or copies these must keep the three kinds distinct.
const StructDesc DataChangeFilter::desc{
    "DataChangeFilter",
    724,
    {
        Field<&DataChangeFilter::trigger, F::Int32>("trigger"),
        Field<&DataChangeFilter::deadbandType, F::UInt32>("deadbandType"),
        Field<&DataChangeFilter::deadbandValue, F::Double>("deadbandValue"),
    }};

// filter is an ExtensionObject, so this descriptor does not fix which filter structure it holds.
// queueSize is a UInt32, and a size of 0 is just a value here.
const StructDesc MonitoringParameters::desc{
    "MonitoringParameters",
    742,
    {
        Field<&MonitoringParameters::clientHandle, F::UInt32>("clientHandle"),
        Field<&MonitoringParameters::samplingInterval, F::Double>("samplingInterval"),
        Field<&MonitoringParameters::filter, F::ExtensionObject>("filter"),
        Field<&MonitoringParameters::queueSize, F::UInt32>("queueSize"),
        Field<&MonitoringParameters::discardOldest, F::Boolean>("discardOldest"),
    }};

// itemToMonitor and requestedParameters are Nested, with the Int32 monitoringMode between them.
const StructDesc MonitoredItemCreateRequest::desc{
    "MonitoredItemCreateRequest",
    745,
    {
        Nested<&MonitoredItemCreateRequest::itemToMonitor>("itemToMonitor"),
        Field<&MonitoredItemCreateRequest::monitoringMode, F::Int32>("monitoringMode"),
        Nested<&MonitoredItemCreateRequest::requestedParameters>("requestedParameters"),
    }};

// Has five entries: StatusCode, item id, Double interval, UInt32 queue size and an ExtensionObject
// filterResult.
const StructDesc MonitoredItemCreateResult::desc{
    "MonitoredItemCreateResult",
    748,
    {
        Field<&MonitoredItemCreateResult::statusCode, F::StatusCode>("statusCode"),
        Field<&MonitoredItemCreateResult::monitoredItemId, F::UInt32>("monitoredItemId"),
        Field<&MonitoredItemCreateResult::revisedSamplingInterval, F::Double>("revisedSamplingInterval"),
        Field<&MonitoredItemCreateResult::revisedQueueSize, F::UInt32>("revisedQueueSize"),
        Field<&MonitoredItemCreateResult::filterResult, F::ExtensionObject>("filterResult"),
    }};

// The order is header, subscriptionId, timestampsToReturn, then the Nested itemsToCreate list.
const StructDesc CreateMonitoredItemsRequest::desc{
    "CreateMonitoredItemsRequest",
    751,
    {
        Nested<&CreateMonitoredItemsRequest::requestHeader>("requestHeader"),
        Field<&CreateMonitoredItemsRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&CreateMonitoredItemsRequest::timestampsToReturn, F::Int32>("timestampsToReturn"),
        Nested<&CreateMonitoredItemsRequest::itemsToCreate>("itemsToCreate"),
    }};

// Uses the same three-entry pattern as BrowseResponse, with Nested results.
const StructDesc CreateMonitoredItemsResponse::desc{
    "CreateMonitoredItemsResponse",
    754,
    {
        Nested<&CreateMonitoredItemsResponse::responseHeader>("responseHeader"),
        Nested<&CreateMonitoredItemsResponse::results>("results"),
        Field<&CreateMonitoredItemsResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// Identifies the item by a UInt32 id and nests its new parameters. There is no monitoringMode
// entry, unlike the create request.
const StructDesc MonitoredItemModifyRequest::desc{
    "MonitoredItemModifyRequest",
    757,
    {
        Field<&MonitoredItemModifyRequest::monitoredItemId, F::UInt32>("monitoredItemId"),
        Nested<&MonitoredItemModifyRequest::requestedParameters>("requestedParameters"),
    }};

// Matches MonitoredItemCreateResult without the monitoredItemId entry.
const StructDesc MonitoredItemModifyResult::desc{
    "MonitoredItemModifyResult",
    760,
    {
        Field<&MonitoredItemModifyResult::statusCode, F::StatusCode>("statusCode"),
        Field<&MonitoredItemModifyResult::revisedSamplingInterval, F::Double>("revisedSamplingInterval"),
        Field<&MonitoredItemModifyResult::revisedQueueSize, F::UInt32>("revisedQueueSize"),
        Field<&MonitoredItemModifyResult::filterResult, F::ExtensionObject>("filterResult"),
    }};

// Has the same four-entry order as CreateMonitoredItemsRequest, with itemsToModify last.
const StructDesc ModifyMonitoredItemsRequest::desc{
    "ModifyMonitoredItemsRequest",
    763,
    {
        Nested<&ModifyMonitoredItemsRequest::requestHeader>("requestHeader"),
        Field<&ModifyMonitoredItemsRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&ModifyMonitoredItemsRequest::timestampsToReturn, F::Int32>("timestampsToReturn"),
        Nested<&ModifyMonitoredItemsRequest::itemsToModify>("itemsToModify"),
    }};

// Has the same layout as CreateMonitoredItemsResponse.
const StructDesc ModifyMonitoredItemsResponse::desc{
    "ModifyMonitoredItemsResponse",
    766,
    {
        Nested<&ModifyMonitoredItemsResponse::responseHeader>("responseHeader"),
        Nested<&ModifyMonitoredItemsResponse::results>("results"),
        Field<&ModifyMonitoredItemsResponse::diagnosticInfos, F::DiagnosticInfo>("diagnosticInfos"),
    }};

// A single Int32 monitoringMode applies to the whole UInt32-tagged monitoredItemIds list.
const StructDesc SetMonitoringModeRequest::desc{
    "SetMonitoringModeRequest",
    769,
    {
        Nested<&SetMonitoringModeRequest::requestHeader>("requestHeader"),
        Field<&SetMonitoringModeRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&SetMonitoringModeRequest::monitoringMode, F::Int32>("monitoringMode"),
        Field<&SetMonitoringModeRequest::monitoredItemIds, F::UInt32>("monitoredItemIds"),
    }};

// Has the same entries as SetMonitoringModeRequest without monitoringMode.
const StructDesc DeleteMonitoredItemsRequest::desc{
    "DeleteMonitoredItemsRequest",
    781,
    {
        Nested<&DeleteMonitoredItemsRequest::requestHeader>("requestHeader"),
        Field<&DeleteMonitoredItemsRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&DeleteMonitoredItemsRequest::monitoredItemIds, F::UInt32>("monitoredItemIds"),
    }};

// Five String entries followed by a DateTime buildDate.
const StructDesc BuildInfo::desc{"BuildInfo",
                                 340,
                                 {
                                     Field<&BuildInfo::productUri, F::String>("productUri"),
                                     Field<&BuildInfo::manufacturerName, F::String>("manufacturerName"),
                                     Field<&BuildInfo::productName, F::String>("productName"),
                                     Field<&BuildInfo::softwareVersion, F::String>("softwareVersion"),
                                     Field<&BuildInfo::buildNumber, F::String>("buildNumber"),
                                     Field<&BuildInfo::buildDate, F::DateTime>("buildDate"),
                                 }};

// Turns its argument into a string with #f, so each entry's name always matches the member it
// points to, and every counter gets the UInt32 tag. It is undefined right after use so that it
// cannot reach later code.
#define ORVALIS_SUMMARY_FIELD(f) Field<&ServerDiagnosticsSummaryDataType::f, F::UInt32>(#f)
// Holds twelve UInt32 counters, the largest descriptor here. The order of the macro lines is the
// entry order, so a new counter goes where it should be visited.
const StructDesc ServerDiagnosticsSummaryDataType::desc{
    "ServerDiagnosticsSummaryDataType",
    861,
    {
        ORVALIS_SUMMARY_FIELD(serverViewCount),
        ORVALIS_SUMMARY_FIELD(currentSessionCount),
        ORVALIS_SUMMARY_FIELD(cumulatedSessionCount),
        ORVALIS_SUMMARY_FIELD(securityRejectedSessionCount),
        ORVALIS_SUMMARY_FIELD(rejectedSessionCount),
        ORVALIS_SUMMARY_FIELD(sessionTimeoutCount),
        ORVALIS_SUMMARY_FIELD(sessionAbortCount),
        ORVALIS_SUMMARY_FIELD(currentSubscriptionCount),
        ORVALIS_SUMMARY_FIELD(cumulatedSubscriptionCount),
        ORVALIS_SUMMARY_FIELD(publishingIntervalCount),
        ORVALIS_SUMMARY_FIELD(securityRejectedRequestsCount),
        ORVALIS_SUMMARY_FIELD(rejectedRequestsCount),
    }};
#undef ORVALIS_SUMMARY_FIELD

// state is Int32 like the other enumerated fields, and buildInfo is Nested. secondsTillShutdown is
// a UInt32 and shutdownReason a LocalizedText.
const StructDesc ServerStatusDataType::desc{
    "ServerStatusDataType",
    864,
    {
        Field<&ServerStatusDataType::startTime, F::DateTime>("startTime"),
        Field<&ServerStatusDataType::currentTime, F::DateTime>("currentTime"),
        Field<&ServerStatusDataType::state, F::Int32>("state"),
        Nested<&ServerStatusDataType::buildInfo>("buildInfo"),
        Field<&ServerStatusDataType::secondsTillShutdown, F::UInt32>("secondsTillShutdown"),
        Field<&ServerStatusDataType::shutdownReason, F::LocalizedText>("shutdownReason"),
    }};

// low and high are both Doubles, and nothing in this descriptor requires low to be at most high.
const StructDesc Range::desc{"Range",
                             886,
                             {
                                 Field<&Range::low, F::Double>("low"),
                                 Field<&Range::high, F::Double>("high"),
                             }};

}  // namespace orvalis::opc::ua
