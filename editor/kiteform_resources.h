#pragma once
// The editor's resource numbers and texts in one place: command ids (kept as QAction data by the
// window), the string table, and for each command its menu text, accelerator and the prompt the
// status bar shows while the command is highlighted.

#include <span>
#include <string_view>

namespace orvalis::editor {

// Command ids.
enum CommandId : int {
    ID_FILE_SAVE = 57603,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_HELP_FINDER = 57605,
    ID_CREATE_NEW_ITEM = 32772,
    ID_NEW_MANAGED = 32792,
    ID_NEW_UNMANAGED = 32822,
    ID_NEW_ITEM = 32774,
    ID_DELETE_CTRL_D = 32773,
    ID_DELETE = 32775,
    ID_PROPERTIES = 32776,
    ID_EDIT_PASTE_DUPLICATE = 57637,
    ID_DUPLICATE = 32778,
    ID_EXPORT_ITEMS = 32777,
    ID_IMPORT_ITEM = 32779,
    ID_TRAP_DATA = 32789,
    ID_FILTER_TAGS = 32782,
    ID_FIND_TAG = 32781,
    ID_AUTO_DETECT = 32790,
    ID_AUTO_DISCOVERY = 32791,
    ID_EXPORT_PRINT = 32787,
    ID_IMPORT_TEMPLATES = 32793,
    ID_OPC_SERVER_SETTINGS = 32780,
    ID_VIEW_LARGEICON = 59408,
    ID_VIEW_SMALLICON = 59409,
    ID_VIEW_LIST = 59410,
    ID_VIEW_DETAILS = 59411,
    ID_VIEW_ARRANGE = 59412,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    // Later work of the suite's editor fills these; until then they say so.
    ID_BANDWIDTH_TAGS = 32801,
};

// String table.
enum StringId : int {
    IDS_PRODUCT_NAME = 32861,
    IDS_IDLE = 57345,
    IDS_SELECT_DEVICE = 33001,
    IDS_ITEM_NOT_CREATED = 33002,
    IDS_ITEM_USED_BY_DERIVED = 33003,
    IDS_DEVICE_USED_BY_DERIVED = 33004,
    IDS_DELETE_SELECTED = 33005,
    IDS_CHECK_DEPENDENCIES = 33006,
    IDS_SAVE_CHANGES = 33007,
    IDS_LOADING_DEVICE = 33008,
    IDS_SERVER_INTERFACE_FAILED = 33009,
    IDS_FILTER_STATUS = 33010,
    IDS_NOT_AVAILABLE = 33011,
    IDS_ROOT = 33012,
    IDS_EVENTS_COUNT_DESCRIPTION = 33013,
    IDS_EVENT_DESCRIPTION = 33014,
    IDS_SKIPPED_FILES = 33015,
    IDS_SAVE_FAILED = 33016,
    IDS_NO_STORE = 33017,
    IDS_DEVICE_NOT_RENAMED = 33018,
    IDS_DELETE_TAG = 33019,
    IDS_DELETE_TAGS = 33020,
    IDS_TAG_USED_BY = 33021,
    IDS_AND_MORE = 33022,
    IDS_FIND_NOT_FOUND_DOWN = 33023,
    IDS_FIND_NOT_FOUND_UP = 33024,
};

// The text of a string id; empty for an unknown id.
std::string_view Text(StringId id);

struct CommandInfo {
    int id;
    std::string_view text;      // menu text, with "&" for the mnemonic
    std::string_view shortcut;  // accelerator, in QKeySequence's portable form; empty for none
    std::string_view prompt;    // status-bar prompt
};

std::span<const CommandInfo> Commands();
// nullptr for an unknown id.
const CommandInfo* FindCommand(int id);

// The filter's mode words, indexed by the mode number.
std::string_view FilterModeWord(int mode);

}  // namespace orvalis::editor
