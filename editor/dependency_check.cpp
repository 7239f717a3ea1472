/*
 * Builds, once, a map from each used tag to the derived tags whose equations name it. A single
 * evaluator reads the equation of every derived tag in the store. IsUsed and UsersOf then answer
 * from that map without reading equations again. When the evaluator cannot be created, the map
 * stays empty and Available() is false.
 */
#include "editor/dependency_check.h"

#include "editor/store_access.h"
#include "equations/derived_point.h"
#include "platform/com/activation.h"

namespace orvalis::editor {

namespace {

// The tag a name in an equation stands for: "ifIn$iHist.pre" is a history value of ifIn.
std::string_view TagOfReference(std::string_view name) {
    // Drops everything from the first kHistoryFolder onward; a name without it is returned whole.
    const auto history = name.find(kHistoryFolder);
    return history == std::string_view::npos ? name : name.substr(0, history);
}

}  // namespace

DependencyCheck::DependencyCheck(IDeviceFiles* store, const std::set<std::string>& excludedOwners,
                                 const std::map<std::string, std::string>& shownNames) {
    CLSID clsid;
    // With no store, or when the ProgID is not registered, construction stops before m_available
    // is set.
    if (!store || CLSIDFromProgID(kDerivedPointVersionIndependentProgId, &clsid) != S_OK)
        return;
    // One evaluator reads every equation: each put starts afresh.
    ComPtr<IDerivedPoint> point;
    if (CoCreateInstance(clsid, IID_IDerivedPoint, &point) != S_OK || !point)
        return;
    m_available = true;
    ComPtr<IDevice> top;
    Check(store->get_DerivedDevice(top.ReleaseAndGetAddressOf()), "DerivedDevice");
    // Devices with no pending rename keep their store name.
    const auto shown = [&](const std::string& storeName) {
        auto it = shownNames.find(storeName);
        return it == shownNames.end() ? storeName : it->second;
    };
    // The top-level derived device is passed an empty owner, so the names its equations use are
    // filed as they stand.
    if (top && !excludedOwners.count("UserDefined"))
        AddEquations(point.Get(), top.Get(), {}, shown("UserDefined"));
    const LONG count = GetLong(store, &IDeviceFiles::get_Count, "Count");
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDevice> device = ItemAt<IDeviceFiles, IDevice>(store, i);
        if (!device)
            continue;
        const std::string storeName = GetText(device.Get(), &IDevice::get_Name);
        // Exclusion is tested on the store name, before the name is mapped to the one shown.
        if (excludedOwners.count(storeName))
            continue;
        const std::string owner = shown(storeName);
        // Both sub-devices are read. Each user is named owner.sub-device.tag, for example
        // "Switch1.UserDefined.ratio".
        for (auto get : {&IDevice::get_DeviceDerived, &IDevice::get_NetworkAnalyst})
            if (ComPtr<IDevice> derived = SubDevice(device.Get(), get))
                AddEquations(point.Get(), derived.Get(), owner,
                             owner + "." + GetText(derived.Get(), &IDevice::get_Name));
    }
}

void DependencyCheck::AddEquations(IDerivedPoint* point, IDevice* derived, const std::string& owner,
                                   const std::string& container) {
    const LONG count = GetLong(derived, &IDevice::get_Count, "Count");
    // The owner prefix makes names relative to the owner absolute: with owner "Switch1", a use of
    // "ifIn" is filed under "Switch1.ifIn".
    const std::string prefix = owner.empty() ? std::string() : owner + ".";
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag = ItemAt<IDevice, IQueryItem>(derived, i);
        if (!tag)
            continue;
        const std::string user = container + "." + GetText(tag.Get(), &IQueryItem::get_Name);
        // S_FALSE (a syntax error) still leaves the names the equation uses.
        if (FAILED(point->put_Equation(Bstr(GetText(tag.Get(), &IQueryItem::get_ObjectId)))))
            continue;
        BSTR id = nullptr;
        // The first call restarts the enumeration and later calls continue it. The loop ends at
        // the first result other than S_OK.
        for (VARIANT_BOOL restart = VARIANT_TRUE; point->get_ItemsUsed(restart, &id) == S_OK;
             restart = VARIANT_FALSE) {
            // Attach takes ownership of the returned BSTR. id is reset so the next call does not
            // see a string that is already owned.
            const std::string name = Bstr::Attach(id).Str();
            id = nullptr;
            auto& users = m_users[prefix + std::string(TagOfReference(name))];
            // One equation's names are filed one after another, so a repeat by the same user
            // always finds itself last. Each user is therefore listed once per tag.
            if (users.empty() || users.back() != user)
                users.push_back(user);
        }
    }
}

bool DependencyCheck::IsUsed(std::string_view identifier) const {
    // The transparent comparator lets a string_view be looked up without building a std::string.
    return m_users.find(identifier) != m_users.end();
}

std::vector<std::string> DependencyCheck::UsersOf(std::string_view identifier) const {
    auto it = m_users.find(identifier);
    // Returns a copy, which is empty for a tag nobody uses.
    return it == m_users.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace orvalis::editor
