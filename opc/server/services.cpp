// The service table: one row per service, tying the request's encoding id to its response's,
// to whether it needs an activated session, and to its handler. Every request goes through the
// one dispatch path below: decode by description, check the session, run, encode, send.

#include <cstdio>

#include "opc/server/server.h"
#include "opc/ua/status.h"

namespace orvalis::opc::server {

namespace {

enum class Needs { Nothing, Session, ActiveSession };

struct ServiceRow {
    std::uint32_t requestType;
    std::uint32_t responseType;
    Needs needs;
    const char* name;
    void (*run)(Server&, ServiceContext&, ua::Reader&, const ServiceRow&);
};

// Each connection thread encodes into its own buffer, kept from one response to the next.
thread_local std::string body;

template <class Req, class Resp, ua::StatusCode (Server::*Handler)(ServiceContext&, const Req&, Resp&)>
void Run(Server& server, ServiceContext& ctx, ua::Reader& r, const ServiceRow& row) {
    // Each connection thread decodes into request objects of its own and answers in response
    // objects of its own, kept from one request to the next: a client that repeats its requests
    // (an HMI polling its nodes) has them decoded in place, into arrays and texts that already
    // have their room, and answered in arrays that have theirs. Decoding sets every field of the
    // request; the response starts cleared.
    thread_local Req req;
    thread_local Resp resp;
    // The room a rare large request or response took does not stay with the thread.
    struct Trim {
        std::size_t requestSize;
        std::size_t responseSize = 0;
        ~Trim() {
            if (requestSize > (64u << 10))
                req = Req{};
            if (responseSize > (64u << 10))
                resp = Resp{};
        }
    } trim{r.Remaining()};
    ua::Decode(r, req);
    ctx.requestHandle = req.requestHeader.requestHandle;
    ua::Clear(resp);
    ua::StatusCode sc = (server.*Handler)(ctx, req, resp);
    if (server.TraceOn(1)) {
        char line[160];
        std::snprintf(line, sizeof line, "%s handle=%u status=0x%08X", row.name, ctx.requestHandle, sc);
        server.OnTrace(1, line);
    }
    if (ctx.deferred)
        return;
    if (ua::status::IsBad(sc)) {
        server.SendFault(ctx.conn, ctx.requestId, ctx.requestHandle, sc);
        return;
    }
    resp.responseHeader.timestamp = ua::Now();
    resp.responseHeader.requestHandle = ctx.requestHandle;
    resp.responseHeader.serviceResult = sc;
    body.clear();
    ua::Writer w(body);
    ua::Encode(w, resp);
    trim.responseSize = body.size();
    if (!ctx.conn->SendResponse(ctx.requestId, row.responseType, body) && !ctx.conn->Closed())
        server.SendFault(ctx.conn, ctx.requestId, ctx.requestHandle, ua::status::BadResponseTooLarge);
    if (body.capacity() > (256u << 10))
        std::string().swap(body);  // a rare large response does not stay with the thread
}

using S = Server;
using namespace ua;
// clang-format off
const ServiceRow kServices[] = {
    {422, 425, Needs::Nothing, "FindServers", &Run<FindServersRequest, FindServersResponse, &S::FindServers>},
    {428, 431, Needs::Nothing, "GetEndpoints", &Run<GetEndpointsRequest, GetEndpointsResponse, &S::GetEndpoints>},
    {461, 464, Needs::Nothing, "CreateSession", &Run<CreateSessionRequest, CreateSessionResponse, &S::CreateSession>},
    {467, 470, Needs::Session, "ActivateSession", &Run<ActivateSessionRequest, ActivateSessionResponse, &S::ActivateSession>},
    {473, 476, Needs::Session, "CloseSession", &Run<CloseSessionRequest, CloseSessionResponse, &S::CloseSession>},
    {479, 482, Needs::ActiveSession, "Cancel", &Run<CancelRequest, CancelResponse, &S::Cancel>},
    {527, 530, Needs::ActiveSession, "Browse", &Run<BrowseRequest, BrowseResponse, &S::Browse>},
    {533, 536, Needs::ActiveSession, "BrowseNext", &Run<BrowseNextRequest, BrowseNextResponse, &S::BrowseNext>},
    {554, 557, Needs::ActiveSession, "TranslateBrowsePathsToNodeIds",
     &Run<TranslateBrowsePathsToNodeIdsRequest, TranslateBrowsePathsToNodeIdsResponse, &S::TranslateBrowsePaths>},
    {560, 563, Needs::ActiveSession, "RegisterNodes", &Run<RegisterNodesRequest, RegisterNodesResponse, &S::RegisterNodes>},
    {566, 569, Needs::ActiveSession, "UnregisterNodes",
     &Run<UnregisterNodesRequest, UnregisterNodesResponse, &S::UnregisterNodes>},
    {631, 634, Needs::ActiveSession, "Read", &Run<ReadRequest, ReadResponse, &S::Read>},
    {673, 676, Needs::ActiveSession, "Write", &Run<WriteRequest, WriteResponse, &S::Write>},
    {751, 754, Needs::ActiveSession, "CreateMonitoredItems",
     &Run<CreateMonitoredItemsRequest, CreateMonitoredItemsResponse, &S::CreateMonitoredItems>},
    {763, 766, Needs::ActiveSession, "ModifyMonitoredItems",
     &Run<ModifyMonitoredItemsRequest, ModifyMonitoredItemsResponse, &S::ModifyMonitoredItems>},
    {769, 772, Needs::ActiveSession, "SetMonitoringMode", &Run<SetMonitoringModeRequest, StatusResultsResponse, &S::SetMonitoringMode>},
    {781, 784, Needs::ActiveSession, "DeleteMonitoredItems",
     &Run<DeleteMonitoredItemsRequest, StatusResultsResponse, &S::DeleteMonitoredItems>},
    {787, 790, Needs::ActiveSession, "CreateSubscription",
     &Run<CreateSubscriptionRequest, CreateSubscriptionResponse, &S::CreateSubscription>},
    {793, 796, Needs::ActiveSession, "ModifySubscription",
     &Run<ModifySubscriptionRequest, ModifySubscriptionResponse, &S::ModifySubscription>},
    {799, 802, Needs::ActiveSession, "SetPublishingMode", &Run<SetPublishingModeRequest, StatusResultsResponse, &S::SetPublishingMode>},
    {826, 829, Needs::ActiveSession, "Publish", &Run<PublishRequest, PublishResponse, &S::Publish>},
    {832, 835, Needs::ActiveSession, "Republish", &Run<RepublishRequest, RepublishResponse, &S::Republish>},
    {847, 850, Needs::ActiveSession, "DeleteSubscriptions",
     &Run<DeleteSubscriptionsRequest, StatusResultsResponse, &S::DeleteSubscriptions>},
};
// clang-format on

const ServiceRow* FindService(const ua::NodeId& type) {
    if (type.ns != 0 || type.type != ua::IdType::Numeric)
        return nullptr;
    for (const auto& row : kServices)
        if (row.requestType == type.numeric)
            return &row;
    return nullptr;
}

}  // namespace

void Server::SendFault(const std::shared_ptr<Connection>& conn, std::uint32_t requestId, std::uint32_t handle,
                       ua::StatusCode code) {
    ++rejectedRequests_;
    ua::ServiceFault fault;
    fault.responseHeader.timestamp = ua::Now();
    fault.responseHeader.requestHandle = handle;
    fault.responseHeader.serviceResult = code;
    std::string body;
    ua::Writer w(body);
    ua::Encode(w, fault);
    conn->SendResponse(requestId, ua::ServiceFault::desc.binaryEncodingId, body);
}

void Server::OnRequest(const std::shared_ptr<Connection>& conn, std::uint32_t requestId,
                       std::string_view body) {
    ua::Reader r(body, std::max<std::size_t>(ua::Reader::kDefaultBudget / 8, body.size() * 16));
    ServiceContext ctx;
    ctx.conn = conn;
    ctx.requestId = requestId;
    try {
        ua::NodeId type = r.NodeId();
        const ServiceRow* row = FindService(type);
        if (!row) {
            // The header follows every request's type id; answer with its handle when it decodes.
            std::uint32_t handle = 0;
            try {
                ua::RequestHeader header;
                ua::Decode(r, header);
                handle = header.requestHandle;
            } catch (const ua::DecodeError&) {
            }
            if (TraceOn(1))
                OnTrace(1, "unsupported service " + std::to_string(type.numeric));
            SendFault(conn, requestId, handle, ua::status::BadServiceUnsupported);
            return;
        }
        if (row->needs != Needs::Nothing) {
            // Peek at the header to find the session before the whole request is decoded: its
            // authentication token, then its time stamp and its handle.
            ua::Reader peek = r;
            thread_local ua::NodeId token;
            peek.NodeIdInto(token);
            peek.Skip(8);
            const std::uint32_t requestHandle = peek.UInt32();
            std::lock_guard lock(mu_);
            ctx.session = FindSessionLocked(token);
            ua::StatusCode bad = 0;
            if (!ctx.session)
                bad = ua::status::BadSessionIdInvalid;
            else if (row->needs == Needs::ActiveSession && !ctx.session->activated)
                bad = ua::status::BadSessionNotActivated;
            else if (row->needs == Needs::ActiveSession && ctx.session->channelId != conn->ChannelId())
                bad = ua::status::BadSecureChannelIdInvalid;
            if (bad) {
                SendFault(conn, requestId, requestHandle, bad);
                return;
            }
            ctx.session->lastActivity = SteadyMs();
        }
        row->run(*this, ctx, r, *row);
    } catch (const ua::DecodeError& e) {
        if (TraceOn(1))
            OnTrace(1, std::string("undecodable request: ") + e.what());
        SendFault(conn, requestId, ctx.requestHandle, ua::status::BadDecodingError);
    }
}

}  // namespace orvalis::opc::server
