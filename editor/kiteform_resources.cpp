/*
 * Holds the editor's string table and command table as fixed arrays and answers lookups into them
 * by id. Text and FindCommand each search their table front to back, so the order of entries only
 * matters for what Commands hands out. FilterModeWord maps a filter mode number to the word that
 * describes it. Unknown ids give an empty text or nullptr, and an out-of-range mode gives the
 * first word.
 */
#include "editor/kiteform_resources.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvalis::editor {

namespace {

// Each string id pairs with its text. Texts with %s or %d are printf-style patterns the caller
// fills. An id missing from this array makes Text return an empty view. The array size must match
// the entry count, or it fails to compile when there are too many entries and leaves
// value-initialised pairs when there are too few.
constexpr std::array<std::pair<StringId, std::string_view>, 26> kStrings{{
    {IDS_PRODUCT_NAME, "Orvalis"},
    {IDS_IDLE, "Ready"},
    {IDS_SELECT_DEVICE, "Please Select a Device"},
    {IDS_ITEM_NOT_CREATED, "Device Item %s cannot be created."},
    {IDS_ITEM_USED_BY_DERIVED, "Cannot delete! Item used by a derived tag"},
    {IDS_DEVICE_USED_BY_DERIVED, "Cannot Delete Device! Some of the Items are used by the Derived Tags"},
    {IDS_DELETE_SELECTED, "Delete the selected Item?"},
    {IDS_CHECK_DEPENDENCIES, "Check For any Dependencies (Recommended)?"},
    {IDS_SAVE_CHANGES, "Save Changes to Kiteform"},
    {IDS_LOADING_DEVICE, "Loading Device: %s"},
    {IDS_SERVER_INTERFACE_FAILED,
     "CKiteformDoc::<ctor>:  m_KestrelServerInterface.CoCreateInstance failed!  hr=0x%x"},
    {IDS_FILTER_STATUS, "Now showing tags whose name"},
    {IDS_NOT_AVAILABLE, "%s is not available yet in this version of the editor."},
    {IDS_ROOT, "Network Devices"},
    {IDS_EVENTS_COUNT_DESCRIPTION, "Number of Events"},
    {IDS_EVENT_DESCRIPTION, "Events and Notifications"},
    {IDS_SKIPPED_FILES, "Some device files could not be read and were skipped:"},
    {IDS_SAVE_FAILED,
     "The configuration could not be saved completely. Your changes are kept; correct the problem and save "
     "again."},
    {IDS_NO_STORE, "The configuration store could not be created. Nothing can be edited."},
    {IDS_DEVICE_NOT_RENAMED, "Device %s cannot be renamed."},
    {IDS_DELETE_TAG, "Delete the tag %s?"},
    {IDS_DELETE_TAGS, "Delete these %d tags?"},
    {IDS_TAG_USED_BY, "%s is used by %s"},
    {IDS_AND_MORE, "... and %d more"},
    {IDS_FIND_NOT_FOUND_DOWN, "Cannot find \"%s\" from the selected tag down to the end of the list."},
    {IDS_FIND_NOT_FOUND_UP, "Cannot find \"%s\" from the selected tag up to the top of the list."},
}};

// One entry per command, in the order Commands() returns them. An empty shortcut means the command
// has no accelerator.
constexpr std::array<CommandInfo, 31> kCommands{{
    {ID_FILE_SAVE, "&Save", "Ctrl+S", "Save the configuration"},
    {ID_APP_EXIT, "E&xit", "", "Quit the application; prompts to save the configuration"},
    {ID_APP_ABOUT, "&About Kiteform...", "", "Display program information, version number and copyright"},
    {ID_HELP_FINDER, "&Help Topics", "F1", "List Help topics"},
    {ID_CREATE_NEW_ITEM, "Create New Item", "Ctrl+N", "Create a new device or tag"},
    {ID_NEW_MANAGED, "Managed (SNMP)", "", "Create a new SNMP managed device"},
    {ID_NEW_UNMANAGED, "Unmanaged", "", "Create a new unmanaged (ping) device"},
    {ID_NEW_ITEM, "New Item", "", "Create a new tag in the selected device"},
    {ID_DELETE_CTRL_D, "&Delete", "Ctrl+D", "Delete the selected device or tags"},
    {ID_DELETE, "Delete", "", "Delete the selected device or tags"},
    {ID_PROPERTIES, "Properties", "", "Show the properties of the selection"},
    {ID_EDIT_PASTE_DUPLICATE, "Du&plicate", "Ctrl+V", "Duplicate the selected device or tag"},
    {ID_DUPLICATE, "Duplicate", "", "Duplicate the selected device or tag"},
    {ID_EXPORT_ITEMS, "ExportItems", "", "Export the device's tags to a point file"},
    {ID_IMPORT_ITEM, "ImportItem", "", "Import tags from a point file into the device"},
    {ID_TRAP_DATA, "Trap/Notification Data", "", "Edit the variables of the selected trap tag"},
    {ID_FILTER_TAGS, "F&ilter Tags", "Ctrl+I", "Show only the tags whose name matches a filter"},
    {ID_FIND_TAG, "&Find Tag", "Ctrl+F", "Find a tag in the list by its name"},
    {ID_AUTO_DETECT, "Auto Detect", "", "Search an address range for SNMP devices"},
    {ID_AUTO_DISCOVERY, "&Auto Discovery", "", "Search for SNMP devices"},
    {ID_EXPORT_PRINT, "&Export/Print", "", " Print & Export Wizard"},
    {ID_IMPORT_TEMPLATES, "&Import Templates", "", "Create devices from device templates"},
    {ID_OPC_SERVER_SETTINGS, "OPC Server Settings", "", "OPC Server Settings"},
    {ID_VIEW_LARGEICON, "Lar&ge Icons", "", "Display items by using large icons"},
    {ID_VIEW_SMALLICON, "S&mall Icons", "", "Display items by using small icons"},
    {ID_VIEW_LIST, "&List", "", "Displays items in a list"},
    {ID_VIEW_DETAILS, "&Details", "", "Displays detailed information about each item in the window"},
    {ID_VIEW_ARRANGE, "Arrange &Icons", "", "Arranges icons in a grid"},
    {ID_VIEW_TOOLBAR, "&Toolbar", "", "Show or hide the toolbar"},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "", "Show or hide the status bar"},
    {ID_BANDWIDTH_TAGS, "&Bandwidth Tags", "", "Generate bandwidth utilisation and port status tags"},
}};

// The index is the filter's mode number, so reordering these words changes what each stored mode
// means.
constexpr std::array<std::string_view, 4> kModeWords{"contains", "starts with", "ends with", "equals"};

}  // namespace

// Linear search over kStrings. If an id appeared twice, the first entry would win.
std::string_view Text(StringId id) {
    for (const auto& [sid, text] : kStrings)
        if (sid == id)
            return text;
    return {};
}

// The span views the static array, so it stays valid for the whole run.
std::span<const CommandInfo> Commands() {
    return kCommands;
}

// The pointer refers into the static table and is never invalidated. Duplicate ids would resolve
// to the first entry.
const CommandInfo* FindCommand(int id) {
    auto it =
        std::find_if(kCommands.begin(), kCommands.end(), [id](const CommandInfo& c) { return c.id == id; });
    return it == kCommands.end() ? nullptr : &*it;
}

// Any mode outside 0..3 falls back to "contains". For example, -1 or 4 both give "contains", and 1
// gives "starts with".
std::string_view FilterModeWord(int mode) {
    return mode >= 0 && mode < static_cast<int>(kModeWords.size())
               ? kModeWords[static_cast<std::size_t>(mode)]
               : kModeWords[0];
}

}  // namespace orvalis::editor
