#pragma once
// vaultrite, the helper that stores the editor's changed password after the editor ended. Its
// one argument names the editor program ("Code%<editor path>%61215%%"); the value to store (a
// salted hash, or the sentinel for none) comes as one line on its standard input. It writes
// the editor's password file whole, or leaves the old one as it was and says why.

#include <iosfwd>
#include <string>
#include <vector>

namespace orvalis::editor::password {

// Returns the exit status: 0 stored, 1 refused or failed (the reason on `err`).
int RunVaultrite(const std::vector<std::string>& arguments, std::istream& in, std::ostream& err);

}  // namespace orvalis::editor::password
