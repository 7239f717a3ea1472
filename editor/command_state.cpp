/*
 * Derives whether commands are enabled from the current tree node or list container, and builds
 * the state of both context menus. The menu states start with everything enabled, and the
 * functions switch items off rule by rule. ListContextMenu applies ListEditEnabled last, so that
 * gate overrides every earlier choice.
 */
#include "editor/command_state.h"

#include "editor/store_access.h"

namespace orvalis::editor {

bool TreeEditEnabled(const CKiteformDoc& doc, const NodeRef& node) {
    return !node.IsRoot() && doc.DeviceEditable(node.text);
}

// A trap-tag container has Type 0, which is none of the three excluded types, so editing stays
// enabled for it.
bool ListEditEnabled(const CDevicePtr& container) {
    if (!container)
        return false;
    const LONG type = container.Type();
    return type != DEV_NETWORKANALYST && type != DEV_HEARTBEAT && type != DEV_NOTIFICATION;
}

bool FindFilterEnabled(const CDevicePtr& container) {
    return static_cast<bool>(container);
}

TreeMenuState TreeContextMenu(const CKiteformDoc& doc, const NodeRef& node) {
    TreeMenuState s;
    // The root gets the new-device menu with every flag left at its default.
    if (node.IsRoot()) {
        s.menu = TreeMenu::NewDevice;
        return s;
    }
    const bool editable = TreeEditEnabled(doc, node);
    s.remove = s.duplicate = editable;
    const bool child = !node.parentIsRoot;
    if (!child) {
        ComPtr<IDevice> device = doc.DeviceByName(node.text);
        // A device that cannot be found is treated like a derived one, so properties, delete and
        // duplicate are all disabled.
        const bool derived = !device || GetLong(device.Get(), &IDevice::get_IsDerived) != 0;
        if (derived)
            s.properties = s.remove = s.duplicate = false;
        return s;
    }
    // Nodes below a device never offer export, import or duplicate.
    s.exportItems = s.importItem = false;
    s.duplicate = false;
    if (node.kind == NODE_HEARTBEAT || node.kind == NODE_DERIVED)
        s.remove = s.properties = false;
    else if (node.kind == NODE_EVENTS)
        s.remove = false;
    return s;
}

ListMenuState ListContextMenu(const CDevicePtr& container, ListLayout layout, std::size_t selected,
                              bool onRow, LONG firstDataType) {
    ListMenuState s;
    if (layout == LAYOUT_HEARTBEAT || layout == LAYOUT_EVENTS) {
        s.show = false;
        return s;
    }
    // A click on empty space never offers properties, delete, duplicate or trap data. On a Vorerid
    // Ididero list it shows no menu at all.
    if (!onRow) {
        if (layout == LAYOUT_NETWORK_ANALYST) {
            s.show = false;
            return s;
        }
        s.properties = s.remove = s.duplicate = s.trapData = false;
    } else if (layout == LAYOUT_NETWORK_ANALYST) {
        s.remove = s.duplicate = s.trapData = s.newItem = false;
    } else {
        s.newItem = false;
        // With exactly one row selected, trap data is offered only when that row's data type is
        // DT_TRAP. With several rows, only delete is left.
        if (selected == 1)
            s.trapData = firstDataType == DT_TRAP;
        else if (selected > 1)
            s.duplicate = s.trapData = s.properties = s.newItem = false;
    }
    if (!ListEditEnabled(container))
        s.newItem = s.remove = s.duplicate = false;
    return s;
}

}  // namespace orvalis::editor
