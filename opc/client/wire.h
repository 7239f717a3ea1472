#pragma once
// Requests whose index range and data encoding the client sends as null strings. The shared descriptions
// encode an empty indexRange as an empty string, which some servers (node-opcua) read as a range that selects
// nothing (Bad_IndexRangeNoData); a null string is "no range" everywhere. The fields are described as
// ByteString, which has the same wire form and goes out as null when empty.

#include "opc/ua/structs.h"

namespace orvalis::opc::client {

struct WireReadValueId {
    ua::NodeId nodeId;
    std::uint32_t attributeId = 13;
    std::string indexRange;  // null when empty
    // The data encoding, a QualifiedName, as its two parts: its name goes out null when empty,
    // since an empty name counts as a named encoding to some servers (Bad_DataEncodingInvalid).
    std::uint16_t dataEncodingNs = 0;
    std::string dataEncodingName;
    static const ua::StructDesc desc;
};

struct WireReadRequest {
    ua::RequestHeader requestHeader;
    double maxAge = 0;
    std::int32_t timestampsToReturn = 0;
    std::vector<WireReadValueId> nodesToRead;
    static const ua::StructDesc desc;
};

struct WireWriteValue {
    ua::NodeId nodeId;
    std::uint32_t attributeId = 13;
    std::string indexRange;  // null when empty
    ua::DataValue value;
    static const ua::StructDesc desc;
};

struct WireWriteRequest {
    ua::RequestHeader requestHeader;
    std::vector<WireWriteValue> nodesToWrite;
    static const ua::StructDesc desc;
};

struct WireMonitoredItemCreateRequest {
    WireReadValueId itemToMonitor;
    std::int32_t monitoringMode = 2;
    ua::MonitoringParameters requestedParameters;
    static const ua::StructDesc desc;
};

struct WireCreateMonitoredItemsRequest {
    ua::RequestHeader requestHeader;
    std::uint32_t subscriptionId = 0;
    std::int32_t timestampsToReturn = 0;
    std::vector<WireMonitoredItemCreateRequest> itemsToCreate;
    static const ua::StructDesc desc;
};

}  // namespace orvalis::opc::client
