#pragma once
// "RegServer" and "UnregServer": the OPC server class, the program's AppID and the control
// interface class in the classes hive, with the program as their local server.

#include <string>

#include "platform/com/hresult.h"

namespace orvalis::server {

HRESULT RegisterServerClasses(const std::string& programPath);
HRESULT UnregisterServerClasses();

}  // namespace orvalis::server
