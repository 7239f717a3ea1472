#pragma once
// The MIB compiler's messages and trace texts, in one place. Texts with "%s"/"%d" are printf
// formats; Format() below fills them.

#include <string>
#include <string_view>

namespace orvalis::mib {

namespace texts {
inline constexpr const char* kParentNotFound =
    "MIB Generator Error in module %s: Parent %s not found for identifier %s\n";
inline constexpr const char* kModuleMissing =
    "Failed to process MIB module %s.  Template Generator will skip this module.";
inline constexpr const char* kFileFailed = "Failed to process MIB file:";
inline constexpr const char* kUnsatisfied = "The following MIBs have unsatisfied dependencies:";
inline constexpr const char* kModuleNeeds = "Module %s in MIB file %s needs these modules:";
inline constexpr const char* kTcAdded = "Textual Convention Added to Known Types.  Qty = %d, %s\n";
inline constexpr const char* kReadingModule = "Reading Module = ";
inline constexpr const char* kSnmpUtilFailed = "SNMPUtil Failed:  error code=%d";
inline constexpr const char* kNoAgent =
    "Failed to communicate to the SNMP Agent at %s.\nCheck that the IP Address is correct and that the "
    "SNMP Agent is listening.";
// Why a file could not be scanned, shown on the line after kFileFailed.
inline constexpr const char* kNoModule = "no module definition (\"DEFINITIONS ::= BEGIN\") found";
inline constexpr const char* kNoEnd = "module %s has no END";
inline constexpr const char* kUnterminated = "module %s ends inside an unterminated %s";
}  // namespace texts

// printf-style filling of the texts above with text and integer arguments.
std::string Format(const char* format, std::initializer_list<std::string_view> args);
std::string FormatInt(const char* format, long long value);

}  // namespace orvalis::mib
