#pragma once
// Scan mode and the module index: which modules a MIB file defines, what each imports, and each
// module's text (from its "DEFINITIONS ::= BEGIN" line to its END line) for generate mode.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::mib {

struct ModuleRecord {
    std::string name;
    std::string file;  // the MIB file it came from, as given
    std::vector<std::string> imports;
    std::string text;  // the module's lines, each ended by a line feed
};

struct ScanResult {
    bool ok = false;
    std::vector<ModuleRecord> modules;
    std::string error;  // why the file could not be scanned, when !ok
};

// Scans MIB text. A text without a module, a module without END, and a module that ends inside an
// unterminated string or brace cannot be scanned.
ScanResult ScanMibText(std::string_view text, const std::string& file);
// Reads and scans a file (see ReadMibFile).
ScanResult ScanMibFile(const std::string& path);

// The whole file as UTF-8: text that is not valid UTF-8 is taken as windows-1252, the code page
// of MIB files written on Windows. False with "<path>: <system's reason>" when it cannot be read.
bool ReadMibFile(const std::string& path, std::string* text, std::string* error);

// Module name -> module (text and file); a later module of the same name replaces an earlier one.
using ModuleIndex = std::map<std::string, ModuleRecord, std::less<>>;
void AddToIndex(ModuleIndex* index, const std::vector<ModuleRecord>& modules);

// The modules that the compiler never processes: the SMI, the conformance and textual convention
// modules and MIB-II, which it knows built in.
bool IsPublicModule(std::string_view name);

// Every module after the modules it imports (public modules not counted). `unsatisfied` holds the
// modules that could not be placed (ordered as far as the given modules allow), and `message` the
// text that tells the user (empty when all were placed).
struct ModuleOrder {
    std::vector<const ModuleRecord*> order;
    std::vector<const ModuleRecord*> unsatisfied;
    std::string message;
};
ModuleOrder OrderModules(const std::vector<ModuleRecord>& modules);

}  // namespace orvalis::mib
