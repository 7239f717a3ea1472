#pragma once
// Where the hives lie and how their files are read and replaced.
//
// Reads see a consistent file because writers only ever rename a finished file into place.
// A write holds an exclusive flock on "<hive file>.lock" while it re-reads the hive, applies
// its change and renames the new file in, so writers in other processes and threads never
// lose each other's values.

#include <functional>
#include <memory>
#include <string>

#include "platform/com/hresult.h"
#include "platform/registry/hive_format.h"

namespace orvalis::registry::detail {

enum class HiveId { Machine, User, Classes };

struct HiveLocation {
    std::string folder;
    std::string file;  // folder + "/" + name + ".reg"
    unsigned folderMode;
    unsigned fileMode;
};

// Evaluated on every call so that tests can point the hives elsewhere at any time.
HiveLocation Locate(HiveId id);

// The current contents of the hive; empty when the file is missing, unreadable or damaged
// (the last two reported once to the message sink).
std::shared_ptr<const Hive> Load(HiveId id);

// Applies `change` to a fresh copy of the hive under the writer lock and replaces the file
// when `change` returns ERROR_SUCCESS and set `changed`. Returns the result of `change`, or
// the error of the write.
using Change = std::function<LONG(Hive& hive, bool& changed)>;
LONG Modify(HiveId id, const Change& change);

}  // namespace orvalis::registry::detail
