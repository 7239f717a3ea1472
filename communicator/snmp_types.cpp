/*
 * Holds the communicator's SNMP type tables and turns a set's value text into the VARIANT that is
 * sent. DataTypeRows is the single table of combo box names, set tags and conversions.
 * DataTypeNames, SetTagOf and MakeSetValue all search it by name, so a name they do not find falls
 * back to tag 2 and a signed 32-bit conversion. kReturnedNames is a separate table for the tags
 * that come back from a get-next. ResultText maps engine error codes to their texts.
 */
#include "communicator/snmp_types.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace orvalis::communicator {

namespace {

struct TagName {
    std::int32_t tag;
    std::string_view name;
};

// Returned types by tag. 66 is both "Gauge 32" and "UInteger 32" on the wire; a returned one
// shows as "UInteger 32".
constexpr TagName kReturnedNames[] = {
    {2, "Integer 32"},  {3, "Bits"},        {4, "Octet String"}, {6, "Obj Identifier"},
    {48, "Sequence"},   {64, "IP Address"}, {65, "Counter 32"},  {66, "UInteger 32"},
    {67, "Time Ticks"}, {68, "Opaque"},     {70, "Counter 64"},
};

// Returns a view into s without leading or trailing blanks. A text of only blanks gives an empty
// view, which MakeSetValue then refuses as not a number.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

// The table is built on the first call. Its names are string literals, so views of them stay
// valid. "Gauge 32" and "UInteger 32" share tag 66 and differ only in the name shown.
const std::vector<DataTypeRow>& DataTypeRows() {
    static const std::vector<DataTypeRow> rows = {
        {"Integer 32", 2, SetConversion::Signed32},
        {"UInteger 32", 66, SetConversion::Unsigned32},
        {"Counter 64", 70, SetConversion::Unsigned32},
        {"Octet String", 4, SetConversion::Text},
        {"Bits", 3, SetConversion::Text},
        {"Obj Identifier", 6, SetConversion::Text},
        {"Sequence", 48, SetConversion::Text},
        {"IP Address", 64, SetConversion::Text},
        {"Counter 32", 65, SetConversion::Unsigned32},
        {"Gauge 32", 66, SetConversion::Unsigned32},
        {"Time Ticks", 67, SetConversion::Unsigned32},
        {"Opaque", 68, SetConversion::Text},
    };
    return rows;
}

std::vector<std::string_view> DataTypeNames() {
    std::vector<std::string_view> names;
    for (const auto& row : DataTypeRows())
        names.push_back(row.name);
    // "Trap" is only a list entry with no row, so SetTagOf gives it tag 2 and MakeSetValue a
    // signed 32-bit conversion.
    names.push_back("Trap");
    return names;
}

std::int32_t SetTagOf(std::string_view dataTypeName) {
    for (const auto& row : DataTypeRows())
        if (row.name == dataTypeName)
            return row.setTag;
    return 2;
}

std::string_view TypeNameOf(std::int32_t snmpTag) {
    for (const auto& entry : kReturnedNames)
        if (entry.tag == snmpTag)
            return entry.name;
    return "ASN_NULL";
}

SetValue MakeSetValue(std::string_view dataTypeName, std::string_view text) {
    SetConversion conversion = SetConversion::Signed32;  // unknown names send tag 2, an integer
    for (const auto& row : DataTypeRows())
        if (row.name == dataTypeName)
            conversion = row.conversion;
    SetValue out;
    // Text types send the text exactly as given, blanks included; only the numeric types are
    // trimmed.
    if (conversion == SetConversion::Text) {
        out.value.emplace(text);
        return out;
    }
    std::string_view number = Trim(text);
    bool negative = false;
    // One sign is taken off and remembered, and the magnitude is parsed unsigned. "-5" gives
    // negative and 5, while "--5" fails below as not a number.
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    // from_chars stops at the first non-digit, so "12abc" leaves end short and is refused as not a
    // number. A lone sign, which leaves nothing to parse, is refused the same way.
    if (number.empty() || ec == std::errc::invalid_argument || end != number.data() + number.size()) {
        out.refusal = Ids::ValueNotNumber;
        return out;
    }
    // Reached when there are more digits than a 64-bit value holds, for example twenty nines.
    if (ec == std::errc::result_out_of_range) {
        out.refusal = Ids::ValueOutOfRange;
        return out;
    }
    if (conversion == SetConversion::Unsigned32) {
        if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
            out.refusal = Ids::ValueOutOfRange;
            return out;
        }
        Variant v;
        // Values up to 2147483647 go as a signed 32-bit VARIANT and larger ones as VT_UI4. For
        // example, 3000000000 becomes VT_UI4 with ulVal 3000000000.
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            v = Variant(static_cast<std::int32_t>(magnitude));
        } else {
            v.vt = VT_UI4;
            v.ulVal = static_cast<std::uint32_t>(magnitude);
        }
        out.value = std::move(v);
        return out;
    }
    // The limit is 2147483648 for a negative number and 2147483647 otherwise, so "-2147483648" is
    // accepted and "2147483648" refused. It is computed in 64 bits because 2147483648 does not fit
    // in int32.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    if (magnitude > static_cast<std::uint64_t>(limit)) {
        out.refusal = Ids::ValueOutOfRange;
        return out;
    }
    // Negating in 64 bits before narrowing lets -2147483648 narrow exactly.
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    out.value.emplace(static_cast<std::int32_t>(signedValue));
    return out;
}

// -1 means device down or timeout, and 0 to 4 each have their own text. Any other code, for
// example 5, gives the general error.
std::string_view ResultText(long error) {
    switch (error) {
        case -1:
            return Text(Ids::DeviceDown);
        case 0:
            return Text(Ids::Succeeded);
        case 1:
            return Text(Ids::PollTooBig);
        case 2:
            return Text(Ids::BadObjectId);
        case 3:
            return Text(Ids::SetValueBad);
        case 4:
            return Text(Ids::SetReadOnly);
        default:
            return Text(Ids::GeneralError);
    }
}

}  // namespace orvalis::communicator
