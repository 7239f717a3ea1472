#pragma once
// The symbol table: identifier -> object identifier in dotted form with a leading "." It starts
// with the well-known arcs; there is no entry for the root, so iso(1) works by its number.

#include <string>
#include <string_view>
#include <unordered_map>

namespace orvalis::mib {

class SymbolTable {
  public:
    SymbolTable();
    const std::string* Find(std::string_view name) const;
    // OBJECT IDENTIFIER assignments: the first definition wins.
    void DefineIfNew(std::string_view name, std::string oid);
    // The object macros: a later definition replaces an earlier one.
    void Define(std::string_view name, std::string oid);
    std::size_t Size() const { return map_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> map_;
};

}  // namespace orvalis::mib
