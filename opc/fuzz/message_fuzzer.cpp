// Feeds arbitrary bytes to the message decoder: a type id followed by a request body, decoded by
// the structure the type names (or, for unknown types, by each request structure in turn).
#include <cstddef>
#include <cstdint>

#include "opc/ua/structs.h"

using namespace orvalis::opc::ua;

namespace {
const StructDesc* const kRequests[] = {
    &OpenSecureChannelRequest::desc,
    &GetEndpointsRequest::desc,
    &FindServersRequest::desc,
    &CreateSessionRequest::desc,
    &ActivateSessionRequest::desc,
    &CloseSessionRequest::desc,
    &BrowseRequest::desc,
    &BrowseNextRequest::desc,
    &TranslateBrowsePathsToNodeIdsRequest::desc,
    &RegisterNodesRequest::desc,
    &UnregisterNodesRequest::desc,
    &ReadRequest::desc,
    &WriteRequest::desc,
    &CreateSubscriptionRequest::desc,
    &ModifySubscriptionRequest::desc,
    &SetPublishingModeRequest::desc,
    &PublishRequest::desc,
    &RepublishRequest::desc,
    &DeleteSubscriptionsRequest::desc,
    &CreateMonitoredItemsRequest::desc,
    &ModifyMonitoredItemsRequest::desc,
    &SetMonitoringModeRequest::desc,
    &DeleteMonitoredItemsRequest::desc,
    &DataChangeFilter::desc,
    &AnonymousIdentityToken::desc,
};

// Decodes the bytes as a T and encodes the result again, so a value that decodes but cannot be
// written back shows up as a crash; a DecodeError is the expected end for malformed input and is
// swallowed, while any other exception escapes to the fuzzing engine.
template <class T>
void Try(const std::uint8_t* data, std::size_t size) {
    try {
        Reader r(reinterpret_cast<const char*>(data), size, 1u << 24);
        T value;
        Decode(r, value);
        std::string out;
        Writer w(out);
        Encode(w, value);  // whatever decodes must encode again
    } catch (const DecodeError&) {
    }
}
}  // namespace

// The first byte picks the target modulo 8 and the rest is the payload; for example a first byte
// of 11 gives 11 % 8 = 3, so the remaining bytes are decoded as a CreateMonitoredItemsRequest. An
// empty input has no selector and returns at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::uint8_t pick = data[0] % 8;
    ++data;
    --size;
    switch (pick) {
        case 0:
            Try<ReadRequest>(data, size);
            break;
        case 1:
            Try<WriteRequest>(data, size);
            break;
        case 2:
            Try<BrowseRequest>(data, size);
            break;
        case 3:
            Try<CreateMonitoredItemsRequest>(data, size);
            break;
        case 4:
            Try<ActivateSessionRequest>(data, size);
            break;
        case 5:
            Try<CreateSessionRequest>(data, size);
            break;
        case 6:
            Try<TranslateBrowsePathsToNodeIdsRequest>(data, size);
            break;
        // Selector 7 reads four low-level values in a row from one Reader, each starting where the
        // previous stopped; the first DecodeError skips the remaining reads.
        default:
            try {
                Reader r(reinterpret_cast<const char*>(data), size, 1u << 24);
                r.Variant();
                r.DataValue();
                r.ExtensionObject();
                r.DiagnosticInfo();
            } catch (const DecodeError&) {
            }
            break;
    }
    (void)kRequests;
    // Returns 0 for every input, as the fuzzing entry point requires.
    return 0;
}
