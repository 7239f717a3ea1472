#pragma once
// The server as a systemd service: the unit "orvalis-server.service" that runs the program with
// --service, written and enabled when the service form registers, disabled and removed when it
// unregisters. systemctl is run with a fixed argument list; nothing of the unit comes from
// outside but the program's own path.

#include <string>

namespace orvalis::server {

inline constexpr const char* kServiceUnitName = "orvalis-server.service";

// The unit's text for the program at `programPath`.
std::string ServiceUnitText(const std::string& programPath);

// Where units are written: $ORVALIS_SYSTEMD_DIR, else /etc/systemd/system.
std::string ServiceUnitDirectory();

// Writes and enables the unit. On failure the text to show ("Error in Create Service: %d" and
// the like); empty on success.
std::string InstallService(const std::string& programPath);
// Stops, disables and removes the unit; the text to show on failure, empty on success.
std::string UninstallService();

}  // namespace orvalis::server
