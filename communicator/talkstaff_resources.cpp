/*
 * Maps each text id to its English text, used for labels, hints, results and diagnostics. Text
 * searches kTexts from the start and returns the first matching entry. Lookup cost therefore grows
 * with the table, and a repeated id would only ever give its first text.
 */
#include "communicator/talkstaff_resources.h"

#include <utility>

namespace orvalis::communicator {

namespace {

// Texts with printf directives need arguments of the matching type through the form's Format: %d
// takes an int, %x and %08x an unsigned, and %s a C string.
constexpr std::pair<Ids, std::string_view> kTexts[] = {
    {Ids::Succeeded, "Succeeded"},
    {Ids::BadObjectId, "Bad Object ID"},
    {Ids::PollTooBig, "Poll request too big"},
    {Ids::SetValueBad, "Set Data Value Bad"},
    {Ids::SetReadOnly, "Set Error Point Read Only"},
    {Ids::DeviceDown, "Device down / Timeout"},
    {Ids::GeneralError, "General error"},
    {Ids::VersionV1, "V1"},
    {Ids::VersionV2C, "V2C"},
    {Ids::VersionV2, "V2"},
    {Ids::TreeRoot, "Orvalis"},
    {Ids::HintFieldsEmpty, "IP Address, SNMP Community or SNMP Object Identifier field is empty."},
    {Ids::HintReadOnly, "Object Id is a read-only point"},
    {Ids::HintWriteOnly, "Object Id is a write-only point"},
    {Ids::UnknownVersion, "CTalkstaffView::GetSelectedSnmpVersion:  Unknown Snmp Version:  version=%d"},
    {Ids::CoInitializeExFailed, "CTalkstaffApp::InitATL:  CoInitializeEx failed!  hr=0x%x"},
    {Ids::CoInitializeSecurityFailed, "CTalkstaffApp::InitATL:  CoInitializeSecurity failed!  hr=0x%x"},
    {Ids::GroupRequired, "SNMP Communication Information (Required)"},
    {Ids::GroupOrvalis, "Orvalis Information"},
    {Ids::LabelHost, "Hostname or IP Address"},
    {Ids::LabelCommunity, "SNMP Community"},
    {Ids::LabelDataType, "Data Type (Required Only for Set)"},
    {Ids::LabelVersion, "SNMP Version"},
    {Ids::LabelObjectId, "SNMP Object Identifier"},
    {Ids::LabelOffset, "Offset"},
    {Ids::LabelName, "Name"},
    {Ids::LabelDescription, "Description"},
    {Ids::LabelValue, "Value"},
    {Ids::ButtonGet, "Get"},
    {Ids::ButtonGetNext, "Get Next"},
    {Ids::ButtonSet, "Set"},
    {Ids::AccessReadWrite, "Read/Write"},
    {Ids::AccessReadOnly, "Read Only"},
    {Ids::AccessWriteOnly, "Write Only"},
    {Ids::ServerUnreachable, "The OPC server cannot be reached; the request was not sent."},
    {Ids::ServerCallFailed, "The OPC server did not complete the request (0x%08x)."},
    {Ids::ValueNotNumber, "The value must be a whole decimal number for this data type."},
    {Ids::ValueOutOfRange, "The value does not fit in 32 bits."},
    {Ids::ObjectIdNotNumeric, "The object identifier must be dotted numbers, for example .1.3.6.1.2.1.1.1.0"},
    {Ids::FieldTooLong, "A field is longer than the request can carry."},
    {Ids::OffsetNotNumber, "The offset must be a whole decimal number."},
    {Ids::HostNotFound, "Host name not found: %s"},
    {Ids::StoreUnavailable, "The configuration store could not be opened; the tag tree is empty."},
    {Ids::WindowTitle, "Talkstaff"},
};

}  // namespace

// The returned view points at a string literal and stays valid for the program's life. An id with
// no entry gives an empty view, which callers show as empty text; through Format it becomes an
// empty pattern.
std::string_view Text(Ids id) {
    for (const auto& [key, text] : kTexts)
        if (key == id)
            return text;
    return {};
}

}  // namespace orvalis::communicator
