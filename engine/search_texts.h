#pragma once
// The texts of the network search, with the string-table numbers they carry in the product, so that
// the progress window, the message boxes and the log lines can be checked at a glance.

namespace orvalis::engine::search_text {

// Message boxes.
inline constexpr int kInvalidRangeId = 109;
inline constexpr const char* kInvalidRange = "Invalid IP Address Range";
inline constexpr const char* kCancelled = "Network Search cancelled.";

// Status texts of the progress window.
inline constexpr int kSearchForId = 111;
inline constexpr const char* kSearchFor = "Search for";
inline constexpr int kCheckForSnmpId = 112;
inline constexpr const char* kCheckForSnmp = "Check for SNMP %s Device";  // %s: one of the labels below

// Labels of the three SNMP passes.
inline constexpr int kV1Id = 137;
inline constexpr const char* kV1 = "V1";
inline constexpr int kV2CId = 138;
inline constexpr const char* kV2C = "V2C";
inline constexpr int kV2Id = 139;
inline constexpr const char* kV2 = "V2";

// The progress window itself (dialog 202, 186 by 95 dialog units).
inline constexpr int kProgressDialogId = 202;
inline constexpr int kProgressDialogWidth = 186;
inline constexpr int kProgressDialogHeight = 95;
inline constexpr const char* kProgressCaption = "Auto Discovery";
inline constexpr int kStopButtonId = 1;  // the default push button
inline constexpr const char* kStopButton = "Stop";
inline constexpr const char* kScanningLabel = "Scanning Network:";
inline constexpr const char* kAddressLabel = "IPAddress:";
inline constexpr int kStatusTextId = 201;
inline constexpr const char* kInitialStatus = "Starting Scanning";
inline constexpr int kAddressTextId = 202;
inline constexpr const char* kInitialAddress = "0.0.0.0";

// Log lines for a batch ping that failed, by the batch ping's result code.
inline constexpr const char* kPingBadAddress = "Network Search error:  bad IP Address.";      // 1
inline constexpr const char* kPingException = "Network Search error:  Unknown exception.";    // 2
inline constexpr const char* kPingWaitFailed = "Network Search error:  Ping.Wait() failed.";  // 3
inline constexpr const char* kPingNoStack =
    "CDatabase::GetPingResults:  Ping Engine unable to initialize TCP/IP protocol stack!";  // 4
inline constexpr const char* kPingNoEvent =
    "CDatabase::GetPingResults:  Ping Engine cannot create Event object!";  // 5
inline constexpr const char* kPingAlreadyActive =
    "CDatabase::GetPingResults:  Another Ping Engine is already active!";  // 6
inline constexpr const char* kPingNoIcmp =
    "CDatabase::GetPingResults:  ICMP protocol is not available!";  // 7
inline constexpr const char* kPingNoSocket =
    "CDatabase::GetPingResults:  Ping Engine cannot create IP socket!";  // 8
inline constexpr const char* kPingEngineUnknown =
    "CDatabase::GetPingResults:  Unknown error creating Ping Engine!";                                // 9
inline constexpr const char* kPingBadParameters = "Network Search error:  Invalid Ping Parameters.";  // 1000
inline constexpr const char* kPingBusy = "Network Search error:  Ping busy.";                         // 2000
inline constexpr const char* kPingNoThread = "Network Search error:  Error starting ping thread.";    // 3000
inline constexpr const char* kPingUnknown = "Network Search error:  Unknown.";                        // other

}  // namespace orvalis::engine::search_text
