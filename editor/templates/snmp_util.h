#pragma once
// fnSnmpUtil: the template generator's SNMP requests, made by the OPC server's polling engine
// through its control interface (IServerInterface): 1 get, 2 get-next, 3 walk of a table column.

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

struct IServerInterface;

namespace orvalis::templates {

enum SnmpUtilOperation { kSnmpGet = 1, kSnmpGetNext = 2, kSnmpWalkColumn = 3 };

struct SnmpUtilResults {
    LONG error = 0;                 // the engine's result code of the last request
    std::string text;               // that code as text (SnmpResultText)
    std::string value;              // get, get-next: the value as text
    std::string objectId;           // get-next: the identifier reached (empty at the end of the subtree)
    std::vector<std::string> rows;  // walk: the identifier of each row, in order
    bool answered = false;          // whether the agent answered at all
};

// "Succeeded", "Poll request too big", "Bad Object ID", "Set Data Value Bad", "Set Error Point
// Read Only", "Device Down / Timeout" or "General Error".
std::string SnmpResultText(LONG code);

// The walk stops at this many rows: an agent that keeps answering (or loops) cannot make the
// generator run forever.
inline constexpr std::size_t kMaxColumnRows = 10000;

// snmpVersion is the suite's code (0 SNMPv1, 1 SNMPv2c). True when the request (every request of a
// walk) succeeded. An unknown operation is refused with the trace "fnSnmpUtil: Error:  Invalid
// operation, '%d', specified.\n" (through `trace`, when given) and "General Error". A walk ends
// early, with the rows so far, once *stop is set (a Cancel of the user).
bool fnSnmpUtil(IServerInterface* server, int operation, const std::string& address,
                const std::string& community, const std::string& objectId, LONG snmpVersion,
                SnmpUtilResults* results, void (*trace)(const std::string&) = nullptr,
                const std::atomic<bool>* stop = nullptr);

}  // namespace orvalis::templates
