#pragma once
// Generate mode of the MIB compiler: a module's statements turned into point lines of a
// template. One MibCompiler is one generation run: its symbol and type tables start from the
// built-in entries and grow with every module, so a module can use what earlier ones defined.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/mib/scan.h"
#include "editor/mib/statement.h"
#include "editor/mib/symbol_table.h"
#include "editor/mib/type_table.h"

namespace orvalis::mib {

// The template being written: its lines without line feeds, and where each tag name first
// appears (trap variables copy that line).
class TemplateLines {
  public:
    void Add(std::string line);
    const std::vector<std::string>& Lines() const { return lines_; }
    // The first line whose tag name is `name` or `name` followed by "." (a table column's rows).
    std::optional<std::size_t> FirstLineOf(std::string_view name) const;
    // Every line followed by a line feed.
    std::string Text() const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::string> lines_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> first_;
};

// The rows of a table column on the device.
struct ColumnWalk {
    bool ok = true;
    std::vector<std::string> rows;  // each row's object identifier, leading "."
    std::string message;            // what to tell the user when !ok
};

class DeviceQueries {
  public:
    virtual ~DeviceQueries() = default;
    virtual ColumnWalk WalkColumn(const std::string& columnOid) = 0;
};

struct CompileOptions {
    bool quiet = false;                                // no "Parent not found" messages
    std::function<void(const std::string&)> message;   // shown to the user (a message box)
    std::function<void(const std::string&)> progress;  // the progress window's list
    std::function<void(const std::string&)> trace;     // developer's trace
    DeviceQueries* device = nullptr;                   // none: table columns give no lines
    const std::atomic<bool>* cancel = nullptr;
};

class MibCompiler {
  public:
    MibCompiler(TemplateLines* out, CompileOptions options);

    // Compiles one module (its "##" section header included).
    void CompileModule(const ModuleRecord& module);
    bool Cancelled() const;

    const SymbolTable& Symbols() const { return symbols_; }
    const TypeTable& Types() const { return types_; }

    // The object identifier of a braced value ("{ parent 1 2 }"); none (with the message unless
    // quiet) when its parent is unknown.
    std::optional<std::string> Resolve(std::string_view value, std::string_view identifier);

  private:
    void Show(const std::string& text) const;
    void ObjectType(const Statement& st);
    void ObjectIdentifier(const Statement& st, std::size_t objectWord);
    void Trap(const Statement& st, bool notification);
    void TextualConvention(const Statement& st);
    void TypeAssignment(const Statement& st);
    void Column(const std::string& name, const std::string& oid, int access, const std::string& type,
                const std::string& description);
    std::string DataType(std::string_view syntax) const;

    TemplateLines* out_;
    CompileOptions options_;
    SymbolTable symbols_;
    TypeTable types_;
    std::string module_;
    std::unordered_set<std::string> rowTypes_;  // names of SEQUENCE types (table rows)
    std::unordered_set<std::string> rows_;      // row objects: their columns are walked
    bool deviceFailed_ = false;
};

// Statement fields.
std::string AccessOf(const Statement& st);
std::string SyntaxOf(const Statement& st);
std::string DescriptionOf(const Statement& st);

// The private part of a template: every file scanned, the modules indexed and ordered, and each
// compiled in order. Files that cannot be scanned stop it before any module is compiled.
struct PrivateResult {
    std::vector<std::string> failedFiles;  // with the reason: "<file>\n<reason>"
    std::string unsatisfied;               // the unsatisfied-dependencies message, or empty
    bool cancelled = false;
    std::size_t modules = 0;  // modules compiled
    bool Ok() const { return failedFiles.empty() && unsatisfied.empty() && !cancelled; }
};
PrivateResult GeneratePrivateMibs(const std::vector<std::string>& files, TemplateLines* out,
                                  const CompileOptions& options);

}  // namespace orvalis::mib
