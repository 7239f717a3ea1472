/*
 * Holds every text that the server settings dialog and the run-mode switch show, as plain
 * constants, together with three string-table numbers. Texts containing %d or %s are printf-style
 * formats that callers fill in. The tests compare finished messages against these texts word for
 * word, so changing any of them, even its spacing, changes what those tests expect. The order of
 * kTraceLevels matters because the stored TraceLevel value is an index into it.
 */
#pragma once
// The texts of the server settings dialog and the run-mode switch, as the user sees them, with
// the string table numbers other code may refer to.

namespace orvalis::editor::settings::texts {

// String table.
inline constexpr int IDS_MAX_THREADS_RANGE = 150;
inline constexpr int IDS_REGISTRY_FAILED = 32808;
inline constexpr int IDS_SERVICE_TO_APPLICATION = 32872;

// Filled with kMinThreads and kMaxThreads, this gives "Maximum number of threads must be in range
// from 1 to 100   ", trailing spaces included, which is exactly what CheckServerSettings returns.
inline constexpr const char* kMaxThreadsRange = "Maximum number of threads must be in range from %d to %d   ";
// Used in two places: as the read failure when the suite key is missing, and at the start of a
// write failure, where a blank line and the hive file's path follow it.
inline constexpr const char* kRegistryFailed = "Failed to open the registry!";
// Shown as an information message only after a successful switch to application mode; a successful
// switch to service mode shows no message at all.
inline constexpr const char* kServiceToApplication =
    "You have changed the Orvalis Server Run Mode from Service to Application.\n\nIf you are running Windows "
    "2000, you must now restart Windows to apply this change.  If you are running Windows XP or Windows "
    "Server 2003, you do not need to restart Windows.";

// The dialog's own range check, as the framework words it.
inline constexpr const char* kIntegerRange = "Please enter an integer between %d and %d.";
inline constexpr const char* kInteger = "Please enter an integer.";

// The run-mode switch.
inline constexpr const char* kServerRunning =
    "The OPC Server is running.  You must shutdown the OPC Server before you change its run mode.";
// kNoInstallPath is used for an empty data path. kInvalidInstallPath is used, with the path filled
// in, for a data path such as "Data" that has no folder above it.
inline constexpr const char* kNoInstallPath = "Can't find the product install path!";
inline constexpr const char* kInvalidInstallPath = "Invalid product install path!  path=%s";
// The three command formats take, in order: a success flag, the system error from starting the
// program (2 when the program file is missing, 0 when it started), the quoted command line, and
// the working folder. A cause from the texts below may follow after a blank line.
inline constexpr const char* kUnregisterFailed =
    "Failed to unregister OPC Server!  success=%d   error from CreateProcess()=%d  cmdLine='%s'  "
    "runningDir='%s'";
inline constexpr const char* kRegisterFailed =
    "Failed to register OPC Server!  success=%d   error from CreateProcess()=%d  cmdLine='%s'  "
    "runningDir='%s'";
inline constexpr const char* kReregisterFailed =
    "Failed to re-register OPC Server!  success=%d   error from CreateProcess()=%d  cmdLine='%s'  "
    "runningDir='%s'";

// What follows a failed command's message: why it counted as failed, and what it said.
inline constexpr const char* kTimedOut = "The program did not end within %d seconds and was stopped.";
// kTimedOut takes the wait limit in seconds, which is 10 in the switch tests. kExitStatus takes
// the exit status and kKilled the signal number. kProgramSaid comes before the program's error
// output, which starts on the next line.
inline constexpr const char* kExitStatus = "The program ended with exit status %d.";
inline constexpr const char* kKilled = "The program was ended by signal %d.";
inline constexpr const char* kProgramSaid = "It reported:";

// Switching the run mode writes the classes hive and installs or removes the systemd unit.
inline constexpr const char* kNeedsRoot =
    "Changing the run mode of the OPC Server needs root: it registers the server programs in %s and "
    "installs or removes the systemd unit %s in %s, and this user may not write there. Nothing was "
    "changed.\n\nStart the editor as root (for example \"sudo -E kiteform\") and change the run mode again, "
    "or run these commands as root:\n%s\n%s";
// kNeedsRoot above takes the classes hive, the unit name, the unit folder and the two commands,
// each command already indented by two spaces. This text takes only the path of the hive file.
inline constexpr const char* kRegistryNeedsRoot =
    "The settings are kept in %s, which this user may not write; start the editor as root to change them.";

// Dialog.
inline constexpr const char* kDialogTitle = "Kestrel OPC Server Settings";
inline constexpr const char* kRunAsService = "Run Server as Windows Service";
inline constexpr const char* kRunAsApplication = "Run Server as Application";
inline constexpr const char* kMaxThreadsLabel = "Maximum number of threads:";
inline constexpr const char* kTraceLevelLabel = "OPC Trace Level:";
inline constexpr const char* kComCallTracing = "OPC COM Call Tracing";
inline constexpr const char* kTraceFileLabel = "OPC Trace File Path:";
inline constexpr const char* kSnmpTraceFileLabel = "SNMP Trace File Path:";
inline constexpr const char* kBrowse = "Browse...";
inline constexpr const char* kInitialPolling = "Enable Initial Polling";
// The warning is split over three label lines and reads as one sentence pair.
inline constexpr const char* kInitialPollingWarning1 =
    "WARNING:  If Initial Polling is enabled, the server polls each";
inline constexpr const char* kInitialPollingWarning2 =
    "new tag as it is added to the server.  This can greatly increase";
inline constexpr const char* kInitialPollingWarning3 = "server start-up time.";
inline constexpr const char* kBaseUdpPortLabel = "Base UDP Port:";
inline constexpr const char* kScanRateLabel = "Minimum SNMP Scan Rate (ms):";
inline constexpr const char* kKeepAliveLabel = "Disable Auto Shutdown:";
inline constexpr const char* kHelpTopic = "::/Editor.htm";

// The index is the stored TraceLevel value, from 0 for None to 4 for All, so its size must equal
// kTraceLevelCount.
inline constexpr const char* kTraceLevels[] = {"None", "Connect", "Group", "Item", "All"};

}  // namespace orvalis::editor::settings::texts
