#include "editor/dependency_check.h"

#include "editor/store_access.h"
#include "platform/com/activation.h"

namespace orvalis::editor {

std::string EquationForOwner(std::string_view equation, std::string_view owner) {
    std::string out(equation);
    const std::string prefix = std::string(owner) + ".";
    std::size_t at = out.find("val(");
    while (at != std::string::npos) {
        out.insert(at + 4, prefix);
        at = out.find("val(", at + 4 + prefix.size());
    }
    return out;
}

DependencyCheck::DependencyCheck(IDeviceFiles* store, const std::set<std::string>& excludedOwners) {
    CLSID clsid;
    if (!store || CLSIDFromProgID(kDerivedPointVersionIndependentProgId, &clsid) != S_OK)
        return;
    // One probe tells whether the evaluator can be created at all.
    ComPtr<IDerivedPoint> probe;
    if (CoCreateInstance(clsid, IID_IDerivedPoint, &probe) != S_OK || !probe)
        return;
    m_available = true;

    ComPtr<IDevice> top;
    Check(store->get_DerivedDevice(top.ReleaseAndGetAddressOf()), "DerivedDevice");
    if (top && !excludedOwners.count("UserDefined"))
        AddEquations(top.Get(), {});
    const LONG count = GetLong(store, &IDeviceFiles::get_Count, "Count");
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDevice> device = ItemAt<IDeviceFiles, IDevice>(store, i);
        if (!device)
            continue;
        const std::string owner = GetText(device.Get(), &IDevice::get_Name);
        if (excludedOwners.count(owner))
            continue;
        if (ComPtr<IDevice> derived = SubDevice(device.Get(), &IDevice::get_DeviceDerived))
            AddEquations(derived.Get(), owner);
    }
}

DependencyCheck::~DependencyCheck() = default;

void DependencyCheck::AddEquations(IDevice* derived, std::string_view owner) {
    CLSID clsid;
    if (CLSIDFromProgID(kDerivedPointVersionIndependentProgId, &clsid) != S_OK)
        return;
    const LONG count = GetLong(derived, &IDevice::get_Count, "Count");
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag = ItemAt<IDevice, IQueryItem>(derived, i);
        if (!tag)
            continue;
        std::string equation = GetText(tag.Get(), &IQueryItem::get_ObjectId);
        if (!owner.empty())
            equation = EquationForOwner(equation, owner);
        ComPtr<IDerivedPoint> point;
        if (CoCreateInstance(clsid, IID_IDerivedPoint, &point) != S_OK || !point)
            continue;
        Bstr text(equation);
        if (point->put_Equation(text) == S_OK)
            m_points.push_back(std::move(point));
    }
}

bool DependencyCheck::IsUsed(std::string_view identifier) const {
    Bstr id(identifier);
    for (const auto& point : m_points)
        if (point->IsDevItemUSed(id) == S_OK)
            return true;
    return false;
}

}  // namespace orvalis::editor
