/*
 * Serves a map of OIDs to text values in arc order and answers get and get-next like the engine:
 * the next identifier under a base, or an empty one past it. The down and failAfterSteps flags
 * make requests fail.
 */
#include "editor/templates/tests/fake_server.h"

#include <sstream>
#include <vector>

namespace orvalis::templates::test {

namespace {
// Empty parts are skipped, so a leading dot makes no difference; a non-numeric part makes
// std::stoul throw.
std::vector<unsigned long> Arcs(const std::string& oid) {
    std::vector<unsigned long> arcs;
    std::stringstream in(oid);
    std::string part;
    while (std::getline(in, part, '.'))
        if (!part.empty())
            arcs.push_back(std::stoul(part));
    return arcs;
}
}  // namespace

bool OidLess::operator()(const std::string& a, const std::string& b) const {
    // Vectors compare arc by arc: .1.3.6.1.2 sorts before .1.3.6.1.10, and a prefix sorts before
    // its children.
    return Arcs(a) < Arcs(b);
}

HRESULT FakeServer::ReadItem(LONG, BSTR, BSTR community, BSTR objId, LONG, VARIANT* value, LONG* error,
                             VARIANT_BOOL*, LONG version, BSTR, BSTR) {
    lastVersion = version;
    lastCommunity = BstrView(community);
    if (down) {
        *error = -1;
        return S_FALSE;
    }
    auto it = values.find(std::string(BstrView(objId)));
    if (it == values.end()) {
        *error = 2;
        return S_OK;
    }
    Variant(it->second).Detach(value);
    *error = 0;
    return S_OK;
}

HRESULT FakeServer::ReadNextItem(LONG, BSTR, BSTR community, BSTR base, BSTR* objId, LONG* type, LONG,
                                 VARIANT* value, LONG* error, VARIANT_BOOL*, LONG version, BSTR) {
    lastVersion = version;
    lastCommunity = BstrView(community);
    const std::string from(BstrView(*objId));
    // The incoming identifier passes to this call and is freed here; a failed step hands back
    // null.
    SysFreeString(*objId);
    *objId = nullptr;
    if (down || (failAfterSteps >= 0 && getNextCalls >= failAfterSteps)) {
        ++getNextCalls;
        *error = down ? -1 : 2;
        *type = -1;
        return S_FALSE;
    }
    ++getNextCalls;
    // upper_bound gives the first key strictly after from, so a column identifier yields its first
    // row and a row yields the next one.
    auto it = values.upper_bound(from);
    const std::string prefix = std::string(BstrView(base)) == "." ? "." : std::string(BstrView(base)) + ".";
    if (it == values.end() || !it->first.starts_with(prefix)) {
        *objId = SysAllocString("");
        *error = 0;
        *type = 0;
        return S_OK;
    }
    *objId = SysAllocString(it->first.c_str());
    Variant(it->second).Detach(value);
    *error = 0;
    *type = 4;
    return S_OK;
}

}  // namespace orvalis::templates::test
