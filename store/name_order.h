#pragma once
// The order of device and tag names: the C library's collation of the user's locale
// (LC_ALL, LC_COLLATE, then LANG), case-sensitive. Names that collate equal but differ in their
// bytes are told apart by their bytes, so that every name keeps its own entry.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"

namespace stockroll {

// <0, 0 or >0 as `a` sorts before, with or after `b`.
int CompareNames(const std::string& a, const std::string& b);

// Chooses the collation locale by name; an empty name goes back to the user's locale. False
// (and byte order) when the locale is not installed.
bool SetCollationLocale(const std::string& name);

struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareNames(a, b) < 0; }
};

// Objects by unique name, kept in name order in one vector: lookups by binary search, access by
// position in constant time, and appending in order (as files are read) without moving anything.
template <class T>
class NamedMap {
  public:
    struct Entry {
        std::string name;
        ComPtr<T> object;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    T* At(std::size_t index) const { return entries_[index].object.Get(); }

    T* Find(const std::string& name) const {
        auto it = LowerBound(name);
        return it != entries_.end() && it->name == name ? it->object.Get() : nullptr;
    }
    // False, and nothing changes, when the name is taken.
    bool Insert(std::string name, ComPtr<T> object) {
        if (entries_.empty() || CompareNames(entries_.back().name, name) < 0) {
            entries_.push_back({std::move(name), std::move(object)});
            return true;
        }
        auto it = LowerBound(name);
        if (it != entries_.end() && it->name == name)
            return false;
        entries_.insert(it, {std::move(name), std::move(object)});
        return true;
    }
    // The removed object, or null when the name is not there.
    ComPtr<T> Erase(const std::string& name) {
        auto it = LowerBound(name);
        if (it == entries_.end() || it->name != name)
            return nullptr;
        ComPtr<T> object = std::move(it->object);
        entries_.erase(it);
        return object;
    }
    void Clear() { entries_.clear(); }

    // Adds entries read from a file, in their order; where a name repeats (or is already
    // present) the first one stays and the later ones are dropped.
    void AddAll(std::vector<Entry>&& added) {
        if (added.empty())
            return;
        bool inOrder = entries_.empty() || CompareNames(entries_.back().name, added.front().name) < 0;
        for (std::size_t i = 1; inOrder && i < added.size(); ++i)
            inOrder = CompareNames(added[i - 1].name, added[i].name) < 0;
        if (inOrder) {
            if (entries_.empty()) {
                entries_ = std::move(added);
            } else {
                entries_.insert(entries_.end(), std::make_move_iterator(added.begin()),
                                std::make_move_iterator(added.end()));
            }
            return;
        }
        entries_.reserve(entries_.size() + added.size());
        entries_.insert(entries_.end(), std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return CompareNames(a.name, b.name) < 0; });
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.name == b.name; }),
                       entries_.end());
    }

  private:
    typename std::vector<Entry>::const_iterator LowerBound(const std::string& name) const {
        return std::lower_bound(
            entries_.begin(), entries_.end(), name,
            [](const Entry& e, const std::string& n) { return CompareNames(e.name, n) < 0; });
    }

    std::vector<Entry> entries_;
};

}  // namespace stockroll
