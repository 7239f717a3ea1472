#pragma once
// Writing a generated template: the whole text goes to a temporary file beside the target, is
// flushed to disk and then renamed over it, so that an existing template is replaced only by a
// complete new one and never left half-written when generation fails or the disk fills up.

#include <string>
#include <string_view>

namespace orvalis::mib {

// Writes the UTF-8 text in the point files' code page. False, with the system's reason in
// *error, when it cannot be written; the target is then as it was.
bool WriteTemplateFile(const std::string& path, std::string_view utf8, std::string* error);

}  // namespace orvalis::mib
