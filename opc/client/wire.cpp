/*
 * Binds each Wire request structure to a description that the ua encoder and decoder walk: a name,
 * a numeric id, and the fields in wire order. Each Field entry points at a member and names the
 * wire type it is written as, while each Nested entry carries a member of structured type, such as
 * the request header or a vector of items. Outgoing requests built from these structures get the
 * same framing as the shared ones and differ only in how their string fields are typed.
 */
#include "opc/client/wire.h"

namespace orvalis::opc::client {

using ua::Field;
using ua::Nested;
using F = ua::FieldType;

// The QualifiedName dataEncoding is written as its two wire parts, namespace index first and then
// name, so the pair occupies the same bytes as one QualifiedName would; the dotted field names
// only label them.
const ua::StructDesc WireReadValueId::desc{
    "ReadValueId",
    628,
    {
        Field<&WireReadValueId::nodeId, F::NodeId>("nodeId"),
        Field<&WireReadValueId::attributeId, F::UInt32>("attributeId"),
        Field<&WireReadValueId::indexRange, F::ByteString>("indexRange"),
        Field<&WireReadValueId::dataEncodingNs, F::UInt16>("dataEncoding.namespaceIndex"),
        Field<&WireReadValueId::dataEncodingName, F::ByteString>("dataEncoding.name"),
    }};

// The entries' order is the encoding order; moving one shifts every later field on the wire.
const ua::StructDesc WireReadRequest::desc{
    "ReadRequest",
    631,
    {
        Nested<&WireReadRequest::requestHeader>("requestHeader"),
        Field<&WireReadRequest::maxAge, F::Double>("maxAge"),
        Field<&WireReadRequest::timestampsToReturn, F::Int32>("timestampsToReturn"),
        Nested<&WireReadRequest::nodesToRead>("nodesToRead"),
    }};

// Like WireReadValueId, indexRange is described as ByteString, while the value keeps its full
// DataValue encoding.
const ua::StructDesc WireWriteValue::desc{"WriteValue",
                                          670,
                                          {
                                              Field<&WireWriteValue::nodeId, F::NodeId>("nodeId"),
                                              Field<&WireWriteValue::attributeId, F::UInt32>("attributeId"),
                                              Field<&WireWriteValue::indexRange, F::ByteString>("indexRange"),
                                              Field<&WireWriteValue::value, F::DataValue>("value"),
                                          }};

const ua::StructDesc WireWriteRequest::desc{"WriteRequest",
                                            673,
                                            {
                                                Nested<&WireWriteRequest::requestHeader>("requestHeader"),
                                                Nested<&WireWriteRequest::nodesToWrite>("nodesToWrite"),
                                            }};

// itemToMonitor nests WireReadValueId, so monitored items inherit its null-string handling of
// indexRange and the encoding name.
const ua::StructDesc WireMonitoredItemCreateRequest::desc{
    "MonitoredItemCreateRequest",
    745,
    {
        Nested<&WireMonitoredItemCreateRequest::itemToMonitor>("itemToMonitor"),
        Field<&WireMonitoredItemCreateRequest::monitoringMode, F::Int32>("monitoringMode"),
        Nested<&WireMonitoredItemCreateRequest::requestedParameters>("requestedParameters"),
    }};

// The subscription id and the timestamps choice sit between the header and the item list, matching
// the order of the shared request's fields.
const ua::StructDesc WireCreateMonitoredItemsRequest::desc{
    "CreateMonitoredItemsRequest",
    751,
    {
        Nested<&WireCreateMonitoredItemsRequest::requestHeader>("requestHeader"),
        Field<&WireCreateMonitoredItemsRequest::subscriptionId, F::UInt32>("subscriptionId"),
        Field<&WireCreateMonitoredItemsRequest::timestampsToReturn, F::Int32>("timestampsToReturn"),
        Nested<&WireCreateMonitoredItemsRequest::itemsToCreate>("itemsToCreate"),
    }};

}  // namespace orvalis::opc::client
