#pragma once
// Writing the wizard's files: the text with CR LF line ends, in the code page the configuration
// uses for its texts (as point files are, so the files read the same on Windows), and atomically:
// the whole new file takes the old one's place or nothing changes.

#include <string>
#include <string_view>

namespace orvalis::editor::exporting {

// An empty file beside `target` (same folder, hidden name) with the mode `target` has, or a new
// file's mode; its descriptor, or -1 with errno set. *tempPath receives its name.
int CreateFileBeside(const std::string& target, std::string* tempPath);

// "\n" becomes CR LF.
std::string WithCrLf(std::string_view text);

// Writes the text to a temporary file beside `path`, flushes it to disk and renames it over
// `path` (a symbolic link is followed, so the link stays). An existing file keeps its
// permissions. False, with "<path>: <system's reason>" in *error, when any step fails; `path`
// is then as it was and no temporary file is left.
bool WriteExportFile(const std::string& path, std::string_view utf8, std::string* error);

}  // namespace orvalis::editor::exporting

#include <vector>

namespace orvalis::editor::exporting {

// A file-dialog filter of "description|patterns|...||" pairs as name filters of the form
// "Text Files (*.txt)", with the patterns of each pair (separated by ";") inside the parentheses.
std::vector<std::string> NameFilters(std::string_view pairs);

}  // namespace orvalis::editor::exporting
