#pragma once
// The engine's message sink: texts go to the handler the host registered or, until it registers
// one, into a process-wide queue that the handler receives in order on registration.

#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/sync/timed_lock.h"

namespace orvalis::engine {

using ErrorHandler = void (*)(const char* text);

void ReportEngineMessage(std::string_view text);
// Registers the handler (nullptr: queue again) and hands it every queued text, oldest first.
void SetErrorHandler(ErrorHandler handler);
// Where the engine's locks report a time-out: the engine's own message sink.
const sync::TimeoutSink& LockTimeoutSink();
// Routes the SNMP stack's texts into this sink.
void InstallEngineMessageSink();
// Texts queued and not yet delivered (for tests).
std::size_t QueuedMessageCount();

// The report for a failed ping job of the ping thread (result codes of DoPingLsPing).
const char* PingResultText(int code);

// Hosts pinged at once by the ping thread and the network search.
inline constexpr std::size_t kPingBatchSize = 256;

// Every lock of the engine waits at most an hour at a time.
inline constexpr DWORD kLockTimeoutMs = 3600000;

}  // namespace orvalis::engine
