#pragma once
// The communicator's SNMP type tables: the data type names of its combo box, the SNMP type tag
// each sends with a set and how the value text becomes the VARIANT of the set; the names shown for
// a returned type tag; and the result texts of the engine's error codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "communicator/talkstaff_resources.h"
#include "platform/com/variant.h"

namespace orvalis::communicator {

enum class SetConversion { Signed32, Unsigned32, Text };

struct DataTypeRow {
    std::string_view name;
    std::int32_t setTag;
    SetConversion conversion;
};

// The twelve names of the combo box with their set tags and conversions, in list order.
const std::vector<DataTypeRow>& DataTypeRows();
// The combo box's list: the twelve names and "Trap".
std::vector<std::string_view> DataTypeNames();

// The tag a set sends for a name: 2 for any name not in the table (also "Trap").
std::int32_t SetTagOf(std::string_view dataTypeName);

// The name shown for a returned SNMP type tag ("ASN_NULL" for tags without one); also the name a
// configured tag's SNMP type selects in the combo box.
std::string_view TypeNameOf(std::int32_t snmpTag);

// The VARIANT a set sends for the value text, or the reason it cannot be sent. Numeric types take a
// whole decimal number (blanks around it allowed); the unsigned ones send its absolute value. A
// value that is not a number, or does not fit in 32 bits, is refused rather than sent as 0 or
// cut: a set writes to a live device.
struct SetValue {
    std::optional<Variant> value;
    Ids refusal = Ids::Succeeded;
};
SetValue MakeSetValue(std::string_view dataTypeName, std::string_view text);

// The result text of an engine error code.
std::string_view ResultText(long error);

}  // namespace orvalis::communicator
