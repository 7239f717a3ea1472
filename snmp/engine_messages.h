#pragma once
// The one routine through which the SNMP stack and the engine report their texts. The engine
// installs its own handler (which queues texts until its host registers one); until then the
// texts go to the process-wide message sink.

#include <functional>
#include <string>
#include <string_view>

namespace orvalis::snmp {

using MessageHandler = std::function<void(const std::string& text)>;

// Installs `handler` and returns the previous one; an empty handler restores the default.
MessageHandler SetMessageHandler(MessageHandler handler);

void ReportMessage(std::string_view text);

// printf-style formatting of the system's texts ("... ipAddress=%s ...").
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvalis::snmp
