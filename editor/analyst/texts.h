/*
 * Message and caption texts for generating the Vorerid Ididero tags, for their descriptions, for
 * the exclusion list and for the four tag dialogs. All are constexpr C strings, so they can be
 * passed to printf-style formatting or to Qt without a copy. Most placeholders are printf-style
 * (%s, %d, %3.0f), while the input prompts use numbered %1 and %2 placeholders instead. The dialog
 * texts pair with the tag types that RunTagProperties handles.
 */
#pragma once
// The texts of bandwidth-utilisation tag generation and of its four dialogs, in one place.

namespace orvalis::editor::analyst::texts {

// Generation.
inline constexpr const char* kTooManyPorts = "Failed to generate Vorerid Ididero tags, too many ports!";
// The %s takes a phrase about the ports found, such as kOnePort or kNoPorts, which are worded to
// complete the sentence.
inline constexpr const char* kNotASwitch =
    "Vorerid Ididero has detected %s in this device.  The device does not appear to be a switch.  Press OK "
    "to generate the Vorerid Ididero tags anyway.  Press Cancel to skip generating the Vorerid Ididero tags.";
inline constexpr const char* kOnePort = "one ethernet port";
inline constexpr const char* kNoPorts = "no ethernet ports";
// %s is the name of the tag the store would not create.
inline constexpr const char* kCannotCreateTag = "Cannot create Vorerid Ididero Tag: name=%s";
inline constexpr const char* kPercentSyntaxError = "Syntax Error In Port Percent NA Equation";
inline constexpr const char* kStatusSyntaxError = "Syntax Error In Port Status NA Equation";
inline constexpr const char* kSwitchSyntaxError = "Syntax Error In Switch Status NA Equation";
inline constexpr const char* kNoTreeControl =
    "Failed to create Vorerid Ididero tags, could not access tree control.";
inline constexpr const char* kDeviceNotFound = "Vorerid Ididero Device not found!!!";
// Without the equation evaluator no equation can be checked, and the tags are not generated.
inline constexpr const char* kNoEvaluator =
    "Cannot create Vorerid Ididero tags: the equation component is not available.";

// Descriptions of the generated tags ("%%" is the two-digit port).
inline constexpr const char* kPercentDescription = "%DIR% percent bandwidth utilization on port %%.";
inline constexpr const char* kInbound = "Inbound";
inline constexpr const char* kOutbound = "Outbound";
inline constexpr const char* kStatusDescription = "Inbound Bandwidth utilization status on port %%.";
inline constexpr const char* kSwitchDescription =
    "Overall switch status: based on the individual status of each port in the switch.";

// Exclusion list.
inline constexpr const char* kExclusionSyntaxError = "Syntax error in exclusion list:";
// %s is the offending entry from the exclusion list.
inline constexpr const char* kExclusionInvalidNumber = "Invalid number in exclusion list: %s";

// Dialogs.
inline constexpr const char* kPercentCaption = "Port Bandwidth Utilization";
// The first %d is the port number and the second is the number of moving-average points.
inline constexpr const char* kPercentText =
    "This tag calculates the bandwidth utilization of port %d as a percentage.  A %d point moving average is "
    "applied to this tag.";
// Shown under kPercentText, because the dialog cannot change the number of points.
inline constexpr const char* kPercentNote =
    "The number of points in the moving average is determined by the switch utilization tag.";
inline constexpr const char* kStatusCaption = "Port Status";
inline constexpr const char* kStatusText =
    "This tag calculates the status of port %d from its inbound percent bandwidth utilization.";
// %3.0f prints the cutoff in a field of three characters with no decimals, and %% prints a literal
// percent sign: 40.0 becomes " 40% or less…".
inline constexpr const char* kStatusGreen = "%3.0f%% or less bandwidth utilization is Green (0)";
inline constexpr const char* kStatusYellow = "%3.0f%% or less bandwidth utilization is Yellow (1)";
inline constexpr const char* kStatusRed = "Otherwise, the status is Red (2).";
inline constexpr const char* kStatusNote =
    "The Green and Yellow cutoff values are determined by the switch status tag.";
inline constexpr const char* kSwitchUtilizationCaption = "Switch Bandwidth Utilization";
inline constexpr const char* kSwitchStatusCaption = "Switch Status";
inline constexpr const char* kPortStatusHeading = "Port Status";
inline constexpr const char* kSwitchStatusHeading = "Switch Status";
inline constexpr const char* kExclusionExample = "Example: 1,5,9-11";
// The numbered %1 and %2 placeholders are filled in positionally by the caller, not by printf.
inline constexpr const char* kEnterInteger = "Please enter an integer between %1 and %2.";
inline constexpr const char* kEnterNumber = "Please enter a number between %1 and %2.";
// The embedded "\n " starts the second sentence on a new line.
inline constexpr const char* kGreenAboveYellow =
    "The Green value should be less than the Yellow value.\n Please enter new values.";

}  // namespace orvalis::editor::analyst::texts
