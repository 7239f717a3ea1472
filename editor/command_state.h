#pragma once
// Which commands are enabled where: the panes' update rules and their context menus.

#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"

namespace orvalis::editor {

// Tree pane: delete and duplicate only on a node with a parent whose text names a device that
// is neither derived nor an events device.
bool TreeEditEnabled(const CKiteformDoc& doc, const NodeRef& node);
// List pane: new, delete and duplicate need a container that is not a Vorerid Ididero,
// heartbeat or events device.
bool ListEditEnabled(const CDevicePtr& container);
// Main frame: find and filter need a current container.
bool FindFilterEnabled(const CDevicePtr& container);

enum class TreeMenu { NewDevice, Device };

struct TreeMenuState {
    TreeMenu menu = TreeMenu::Device;
    bool properties = true;
    bool remove = true;
    bool duplicate = true;
    bool exportItems = true;
    bool importItem = true;
};
TreeMenuState TreeContextMenu(const CKiteformDoc& doc, const NodeRef& node);

struct ListMenuState {
    bool show = true;
    bool newItem = true;
    bool remove = true;
    bool duplicate = true;
    bool properties = true;
    bool trapData = true;
};
// `selected`: rows selected after the click (a click on a row selects it); `onRow`: whether the
// click hit a row; `firstDataType`: the data type of the first selected row.
ListMenuState ListContextMenu(const CDevicePtr& container, ListLayout layout, std::size_t selected,
                              bool onRow, LONG firstDataType);

}  // namespace orvalis::editor
