/*
 * Finds which names a derived-tag equation uses that do not resolve in the configuration, and
 * whether any derived tag uses a given tag. MissingTags walks the equation's ItemsUsed enumeration
 * and resolves each name through ResolvesIn. ResolvesIn tries LookUp on the device, then on its
 * derived sub-device; LookUp in turn recurses into the HeartBeat and NetworkAnalyst sub-devices.
 */
#include "editor/dialogs/equation_checks.h"

#include <exception>
#include <string_view>

#include "editor/dependency_check.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "platform/com/activation.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs {

namespace {

constexpr std::string_view kUserDefined = "UserDefined";

// Accepts the history part with or without its leading dot. It matches only the names of flags the
// tag has set, so a tag without FLG_MOVAVG does not resolve its moving-average name.
bool HasHistory(IQueryItem* tag, std::string_view history) {
    if (!history.empty() && history.front() == '.')
        history.remove_prefix(1);
    const LONG flags = GetNumber(tag, &IQueryItem::get_HistoryFlags);
    for (LONG flag : {FLG_PREVALUE, FLG_DTIME, FLG_MOVAVG}) {
        if ((flags & flag) != 0 && HistoryName(flag) == history)
            return true;
    }
    return false;
}

bool LookUp(IDevice* device, const std::string& name) {
    if (!device)
        return false;
    if (TagOf(device, name))
        return true;
    // A history value of this device's tag; one of a sub-device's tag is looked up below.
    if (const auto pos = name.find(kHistoryFolder); pos != std::string::npos) {
        // The text before the history folder marker is the tag name; the text after it is the
        // history part handed to HasHistory.
        if (ComPtr<IQueryItem> tag = TagOf(device, name.substr(0, pos)))
            return HasHistory(tag.Get(), std::string_view(name).substr(pos + kHistoryFolder.size()));
    }
    // A sub-device's name followed by a dot, found anywhere in the text, selects that sub-device;
    // the rest is looked up there, which may recurse further.
    for (auto getter : {&IDevice::get_HeartBeat, &IDevice::get_NetworkAnalyst}) {
        ComPtr<IDevice> sub = SubDevice(device, getter);
        if (!sub)
            continue;
        const std::string prefix = GetText(sub.Get(), &IDevice::get_Name) + ".";
        if (const auto pos = name.find(prefix); pos != std::string::npos)
            return LookUp(sub.Get(), name.substr(pos + prefix.size()));
    }
    return false;
}

// Calls `visit` with each name the equation object uses; stops when it returns true.
template <class Visit>
bool AnyItemUsed(IDerivedPoint* point, Visit&& visit) {
    // The first call restarts the enumeration and later calls continue it; any result other than
    // S_OK ends it. Bstr::Attach owns each returned string, and id is reset after it.
    BSTR id = nullptr;
    for (VARIANT_BOOL restart = VARIANT_TRUE; point->get_ItemsUsed(restart, &id) == S_OK;
         restart = VARIANT_FALSE) {
        const std::string name = Bstr::Attach(id).Str();
        id = nullptr;
        if (visit(name))
            return true;
    }
    return false;
}

}  // namespace

ComPtr<IDerivedPoint> NewDerivedPoint() {
    CLSID clsid{};
    ComPtr<IDerivedPoint> point;
    // If the ProgID is not registered, the fixed class id is used instead; if creation still
    // fails, the caller gets null.
    if (FAILED(CLSIDFromProgID(kDerivedPointVersionIndependentProgId, &clsid)))
        clsid = CLSID_DerivedPoint;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDerivedPoint, point.OutVoid())))
        return nullptr;
    return point;
}

bool ResolvesIn(IDevice* device, const std::string& name) {
    if (LookUp(device, name))
        return true;
    if (const auto pos = name.find(kUserDefined); pos != std::string::npos) {
        // Skips the marker and one separator, e.g. "UserDefined.Total" looks up "Total". A name
        // that ends right at the marker is not looked up.
        const auto start = pos + kUserDefined.size() + 1;
        if (start <= name.size())
            return LookUp(SubDevice(device, &IDevice::get_DeviceDerived).Get(), name.substr(start));
    }
    return false;
}

std::string MissingTags(IDerivedPoint* equation, IDeviceFiles* store, IDevice* owningDevice) {
    std::string missing;
    // The visitor always returns false, so every used name is checked and each unresolved one is
    // appended after a blank.
    AnyItemUsed(equation, [&](const std::string& name) {
        bool found = false;
        if (owningDevice) {
            found = ResolvesIn(owningDevice, name);
        } else if (const auto dot = name.find('.'); dot != std::string::npos && store) {
            ComPtr<IDevice> device;
            if (store->ItemByName(Bstr(name.substr(0, dot)), device.ReleaseAndGetAddressOf()) == S_OK &&
                device)
                found = ResolvesIn(device.Get(), name.substr(dot + 1));
        }
        if (!found)
            missing += " " + name;
        return false;
    });
    if (missing.empty())
        return {};
    return std::string(LoadText(IDS_CANNOT_FIND_TAGS)) + missing;
}

bool IsUsedByDerivedTag(IDeviceFiles* store, const std::string& fullName) {
    try {
        return DependencyCheck(store).IsUsed(fullName);
    } catch (const std::exception&) {
        return false;  // the store failed to list its derived tags; nothing known uses the tag
    }
}

}  // namespace orvalis::editor::dialogs
