#pragma once
// The engine's switches and values under the product's machine key. Empty or missing values read
// as the defaults; the switches and the base port are read once per process.

#include <cstdint>
#include <string>

namespace orvalis::engine {

inline constexpr const char* kEngineKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";
inline constexpr std::uint16_t kDefaultBaseUdpPort = 28241;
inline constexpr long kMaxThreads = 100;

// The value as text, empty when the key or the value is missing (at most 255 characters).
std::string ReadEngineValue(const char* name);

bool TrapsDisabled();
bool PingDisabled();
bool SnmpPollingDisabled();
std::uint16_t BaseUdpPort();
// Read again on every call: values below 1 or above 100 give 100.
long MaxThreadsNumber();

}  // namespace orvalis::engine
