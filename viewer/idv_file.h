#pragma once
// The viewer's document file (".idv"): plain 8-bit text, one full tag id per line, each line
// ended by a single line feed, in scan-list order, no header.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::viewer {

// The longest line taken as a tag id. Longer lines cannot name a tag any server serves; they
// are skipped instead of being carried through the document and the browser lookups.
constexpr std::size_t kMaxIdvLine = 4096;

struct IdvContent {
    // The saved names in file order, each once (a repeated line collapses into its first).
    std::vector<std::string> names;
    std::size_t skippedLines = 0;  // empty or over-long lines
};

// Splits the file's text into names: line-feed and carriage-return/line-feed endings are both
// accepted; each line is taken as it is, without trimming; bytes are kept as they are.
IdvContent ParseIdv(std::string_view text);
std::string FormatIdv(const std::vector<std::string>& names);

// File forms; false (with errno-style text in *error) when the file cannot be read or written.
// Writing goes through a temporary file and a rename, so a failed save never leaves the old
// document half-overwritten.
bool ReadIdvFile(const std::filesystem::path& path, IdvContent* out, std::string* error);
bool WriteIdvFile(const std::filesystem::path& path, const std::vector<std::string>& names,
                  std::string* error);

}  // namespace orvalis::viewer
