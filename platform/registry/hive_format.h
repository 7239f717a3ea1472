#pragma once
// In-memory form of one hive and its text file format.
//
// The file reads like a Windows .reg export, one line per item:
//
//   ; Orvalis registry hive
//   [SOFTWARE\Quillon\Orvalis\3.1]
//   "DataFolder"=sz:"/var/lib/orvalis"
//   "BaseUdpPort"=dword:00006e51
//   @=sz:"the default value"
//   "Other"=hex(3):01,02,ff
//
// Texts are quoted with \\ \" \n \r \t and \xHH escapes; values that are not a plain
// zero-terminated text (REG_SZ) or a 4-byte number (REG_DWORD) are written as hex bytes, so
// every value survives a round trip. A line that cannot be read is skipped on its own, so
// a damaged file loses as little as possible.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace orvalis::registry::detail {

// ASCII lower case, the form in which key paths and value names are compared.
std::string Fold(std::string_view s);

struct Value {
    std::string name;  // first spelling; empty for the default value
    DWORD type = 0;
    std::string data;  // raw bytes as stored
};

struct KeyData {
    std::string path;           // first spelling of every component, joined with "\"
    std::vector<Value> values;  // in the order they were first set
    const Value* Find(std::string_view name) const;
    Value* Find(std::string_view name);
};

class Hive {
  public:
    Hive();
    // Keyed by the folded path; the root key has the empty path and always exists.
    const std::map<std::string, KeyData>& Keys() const { return keys_; }

    const KeyData* Find(std::string_view path) const;
    KeyData* Find(std::string_view path);
    // Creates the key and every missing ancestor; existing keys keep their spelling.
    // Returns the key and whether it was created.
    std::pair<KeyData*, bool> Ensure(const std::vector<std::string>& components);
    bool HasSubKeys(std::string_view foldedPath) const;
    std::vector<std::string> SubKeyNames(std::string_view foldedPath) const;
    // Removes the key and everything below it.
    void EraseTree(std::string_view foldedPath);

  private:
    std::map<std::string, KeyData> keys_;
};

// Splits a key path at "\", dropping empty components ("A\\B\" is "A\B").
std::vector<std::string> SplitPath(std::string_view path);
std::string JoinPath(std::string_view parent, std::string_view child);

struct ParseResult {
    Hive hive;
    int badLines = 0;
    int firstBadLine = 0;  // 1-based; 0 when every line was read
};

ParseResult Parse(std::string_view text);
std::string Serialize(const Hive& hive);

// The quoting used for names and texts, exposed for tests of odd characters.
std::string Quote(std::string_view raw);

}  // namespace orvalis::registry::detail
