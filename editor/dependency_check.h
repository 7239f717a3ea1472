#pragma once
// Which tags derived tags use. Every derived tag's equation is read once by the equation
// evaluator (created by ProgID for this check and released with it) and the names it uses are
// kept, so that a check over all the tags of a device costs one read per equation, not one per
// tag.
//
// Derived tags live in each device's "UserDefined" and "NetworkAnalyst" sub-devices, where an
// equation names tags relative to the owning device (the server puts the owner's name in front of
// every val() reference before it evaluates them), and in a top-level device named "UserDefined"
// (the store's DerivedDevice), whose equations name full identifiers. All are checked. A use is a
// use whether or not the equation compiles (a syntax error elsewhere does not make its names go
// away), and a history value ("ifIn$iHist.pre") uses its tag.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/stockroll.h"

struct IDerivedPoint;

namespace orvalis::editor {

class DependencyCheck {
  public:
    // Reads the equations of every derived tag in the store. Without the evaluator (not
    // registered) nothing is reported as used; Available() tells. The derived tags of the devices
    // named in `excludedOwners` (store names) are left out: they go with their device when it is
    // deleted. `shownNames` maps a device's store name to the name the user sees, for devices
    // whose rename is still pending; identifiers are given and reported with the shown names.
    explicit DependencyCheck(IDeviceFiles* store, const std::set<std::string>& excludedOwners = {},
                             const std::map<std::string, std::string>& shownNames = {});

    bool Available() const { return m_available; }
    // True when some derived tag's equation uses the tag with this full identifier.
    bool IsUsed(std::string_view identifier) const;
    // The full identifiers of the derived tags whose equations use the tag, in store order.
    std::vector<std::string> UsersOf(std::string_view identifier) const;

  private:
    // Files every name the equations of `derived` use; `owner` (a device's name, empty for the
    // top-level derived device) is put in front of each, `container` in front of each user.
    void AddEquations(IDerivedPoint* point, IDevice* derived, const std::string& owner,
                      const std::string& container);

    bool m_available = false;
    // Used tag -> the derived tags that use it.
    std::map<std::string, std::vector<std::string>, std::less<>> m_users;
};

}  // namespace orvalis::editor
