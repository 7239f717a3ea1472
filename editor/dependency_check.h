#pragma once
// Whether a tag is used by a derived tag. Every derived tag's equation is compiled once by the
// equation evaluator (created by ProgID for this check and released with it), so that a check
// over all the tags of a device costs one compile per equation, not one per tag.
//
// Derived tags live in each device's "UserDefined" sub-device, where an equation names tags
// relative to the owning device (the server puts the owner's name in front of every val()
// reference before it evaluates them), and in a top-level device named "UserDefined" (the store's
// DerivedDevice), whose equations name full identifiers. Both are checked.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "equations/derived_point.h"
#include "store/stockroll.h"

namespace orvalis::editor {

// "val(a)+val(b)" for owner "Sw" gives "val(Sw.a)+val(Sw.b)", as the server reads it.
std::string EquationForOwner(std::string_view equation, std::string_view owner);

class DependencyCheck {
  public:
    // Compiles the equations of every derived tag in the store. Without the evaluator (not
    // registered) nothing is reported as used; Available() tells. The derived tags of the devices
    // named in `excludedOwners` are left out (they go with their device when it is deleted).
    explicit DependencyCheck(IDeviceFiles* store, const std::set<std::string>& excludedOwners = {});
    ~DependencyCheck();
    DependencyCheck(const DependencyCheck&) = delete;
    DependencyCheck& operator=(const DependencyCheck&) = delete;

    bool Available() const { return m_available; }
    // True when some derived tag's equation uses the tag with this full identifier.
    bool IsUsed(std::string_view identifier) const;

  private:
    void AddEquations(IDevice* derived, std::string_view owner);

    bool m_available = false;
    std::vector<ComPtr<IDerivedPoint>> m_points;
};

}  // namespace orvalis::editor
