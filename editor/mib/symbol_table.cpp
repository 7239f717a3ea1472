/*
 * Maps MIB identifiers to dotted object identifiers, seeded by the constructor with a fixed set of
 * arcs. The transparent hash and std::equal_to<> declared in the header let Find and the define
 * methods look up a string_view without building a std::string. DefineIfNew and Define differ only
 * when the name is already present: the first leaves the old value, the second overwrites it.
 */
#include "editor/mib/symbol_table.h"

namespace orvalis::mib {

SymbolTable::SymbolTable() {
    static constexpr std::pair<const char*, const char*> kInitial[] = {
        {"internet", ".1.3.6.1"},
        {"directory", ".1.3.6.1.1"},
        {"mgmt", ".1.3.6.1.2"},
        {"experimental", ".1.3.6.1.3"},
        {"private", ".1.3.6.1.4"},
        {"enterprises", ".1.3.6.1.4.1"},
        {"org", ".1.3"},
        {"dod", ".1.3.6"},
        {"mib-2", ".1.3.6.1.2.1"},
        {"transmission", ".1.3.6.1.2.1.10"},
        {"security", ".1.3.6.1.5"},
        {"snmpV2", ".1.3.6.1.6"},
        {"snmpDomains", ".1.3.6.1.6.1"},
        {"snmpProxys", ".1.3.6.1.6.2"},
        {"snmpModules", ".1.3.6.1.6.3"},
    };
    for (const auto& [name, oid] : kInitial)
        map_.emplace(name, oid);
}

const std::string* SymbolTable::Find(std::string_view name) const {
    auto it = map_.find(name);
    // The pointer refers to the map node's value, and unordered_map keeps element addresses across
    // rehashing, so later inserts do not move it.
    return it == map_.end() ? nullptr : &it->second;
}

void SymbolTable::DefineIfNew(std::string_view name, std::string oid) {
    // The lookup comes first so the std::string key is only built when an entry is really added.
    if (map_.find(name) == map_.end())
        map_.emplace(std::string(name), std::move(oid));
}

// An existing entry is overwritten in place, so a pointer returned earlier by Find now reads the
// new value.
void SymbolTable::Define(std::string_view name, std::string oid) {
    auto it = map_.find(name);
    if (it == map_.end())
        map_.emplace(std::string(name), std::move(oid));
    else
        it->second = std::move(oid);
}

}  // namespace orvalis::mib
