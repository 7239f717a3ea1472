#pragma once
// Starting a program that runs on independently of the caller, as the launcher starts the
// dashboard: no wait for it, no zombie left in the caller's process (the program is started by an
// intermediate child that ends at once), and a start that fails (a missing or not executable file)
// is reported to the caller.

#include <string>
#include <vector>

namespace orvalis::launcher {

// 0 when the program was started, else the errno of the failed start.
int StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvalis::launcher
