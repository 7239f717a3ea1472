#pragma once
// The texts of the editor's discovery: the "Search Network" and "Reminder" dialogs, their column
// headings (with their string numbers) and the messages Begin and the double click show.

#include <string_view>

namespace orvalis::editor::discovery::text {

// Column headings, by string number.
inline constexpr std::string_view kIpAddress = "IP Address";      // 32847
inline constexpr std::string_view kDeviceType = "Device Type";    // 32848
inline constexpr std::string_view kDescription = "Description";   // 32817
inline constexpr std::string_view kSnmpVersion = "SNMP Version";  // 32876
inline constexpr std::string_view kDeviceName = "Device Name";    // 32849

inline constexpr std::string_view kSearchCaption = "Search Network";
inline constexpr std::string_view kScanGroup = "Scan Network";
inline constexpr std::string_view kStartLabel = "Start IP Address:";
inline constexpr std::string_view kEndLabel = "End IP Address:";
inline constexpr std::string_view kCommunityLabel = "Community:";
inline constexpr std::string_view kTimeOutLabel = "TimeOut (ms):";
inline constexpr std::string_view kStartHint = "Example: 198.165.5.10";
inline constexpr std::string_view kEndHint = "Example: 198.165.5.30";
inline constexpr std::string_view kCommunityHint = "Example: public";
inline constexpr std::string_view kTimeOutHint = "Example: 1000";
inline constexpr std::string_view kBegin = "Begin";
inline constexpr std::string_view kClose = "Close";
inline constexpr std::string_view kDiscoveredLabel =
    "Discovered Devices (double click on the IP Address to create a New Device):";
inline constexpr std::string_view kCurrentLabel = "Current Devices:";

inline constexpr std::string_view kReminderCaption = "Reminder";
inline constexpr std::string_view kReminderText =
    "Please remember:  Auto Discovery cannot discover a device on the network until the device has been "
    "configured with an IP address.";
inline constexpr std::string_view kDontRemind = "Don't remind me again";

// Begin's checks.
inline constexpr std::string_view kRangeMessage = "Please enter an integer between %1 and %2.";
inline constexpr std::string_view kEnterValidAddress = "Enter valid IP Address";
inline constexpr std::string_view kEnterValidCommunity = "Enter valid Community";
// The same text the server's search reports for a reversed range; the editor says it before it
// asks, since the server's own report may only reach its log.
inline constexpr std::string_view kInvalidRange = "Invalid IP Address Range";
inline constexpr std::string_view kUnexpectedError = "CNetWorkSearchDlg::OnStartScan():  unexpected error!!!";
inline constexpr std::string_view kNoServer =
    "The OPC server cannot be reached, so the network cannot be searched.  Start the OPC server and "
    "open Auto Discovery again.";
inline constexpr std::string_view kCancelled = "Network Search cancelled.";
inline constexpr std::string_view kSelectAddress = "Please select an IP address!";

// The rows.
inline constexpr std::string_view kUnmanagedDevice = "(Unmanaged Device)";

// The search's own progress window.
inline constexpr std::string_view kProgressCaption = "Auto Discovery";
inline constexpr std::string_view kScanningLabel = "Scanning Network:";
inline constexpr std::string_view kAddressLabel = "IPAddress:";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kStarting = "Starting Scanning";

}  // namespace orvalis::editor::discovery::text
