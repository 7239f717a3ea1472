#pragma once
// The viewer's texts and numbers in one place: the string table (texts with their resource
// numbers where other code and the documentation refer to them), the command ids that the menus
// and tool bar carry, and the dialog numbers.

#include <string>
#include <string_view>

namespace orvalis::viewer {

// Texts of the string table. Those with a resource number keep it as their value; the others
// have numbers of their own above 60000, where no resource of the program lies.
enum class Ids : int {
    SuiteKey = 105,       // "SOFTWARE\Quillon\Orvalis"
    SuiteVersion = 3004,  // "3.1"
    ServerProgId = 2446,  // "Brindle.SNMPOPCServer"
    BrowserRoot = 2447,   // "Orvalis"
    BadPoint = 2448,
    BulkColumnItemId = 131,
    BulkColumnType = 134,
    BulkColumnCurrent = 136,
    BulkColumnNew = 138,
    ConnectFailed = 32784,
    ColumnName = 32785,
    ColumnAccess = 32786,
    ColumnValue = 32787,
    ColumnTime = 32788,
    PointRejected = 32789,
    RateRevised = 32790,
    LoadingDevice = 32792,
    InvalidValue = 32794,
    // Texts without a resource number.
    LocationEmpty = 60001,
    ClsidInvalid,
    ClsidFailed,
    CreateFailed,
    RegistryFailed,
    ClientItemMissing,
    RemoveFromServerFailed,
    RemoveFromListFailed,
    ResetPositionsMissing,
    WriteFailed,
    WriteUnexpected,
    WriteToSelectedUnexpected,
    WriteSomeErrors,
    NoTagsSelected,
    ReadOnlyTag,
    TagNameEmpty,
    EnterServerName,
    FileFilter,
    FileOpenFailed,
    FileSaveFailed,
    AppTitle,
    Untitled,
    Connecting,
    Connected,
    NotConnected,
    ConnectionLost,
    Unknown,
    SaveChanges,
    RowNotConnected,
    RowNotOnServer,
    ValueNotOnServer,
    TagsNotOnServer,
};

// The text of an id (never null).
const char* String(Ids id);

// printf-style formatting of a table text with one %s or %d argument.
std::string Format(Ids id, std::string_view text);
std::string Format(Ids id, long number);

// Commands (QAction data) and dialogs, numbered as the resources are.
enum Command : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FIRST = 57616,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_MOVE_TO_SCAN_LIST = 32771,
    ID_REMOVE_FROM_SCAN_LIST = 32772,
    ID_UPDATE_RATE = 32774,
    ID_POLL_OPTIONS = 32775,
    ID_REFRESH = 32776,
    ID_REMOVE_ALL = 32780,
    ID_HELP_TOPIC = 32782,
    ID_OPC_SERVER = 32783,
    ID_ADD_TAG = 32796,
    ID_SET_ACTIVE = 32797,
    ID_SET_INACTIVE = 32799,
    ID_WRITE_TO_SELECTED = 32800,
};

enum Dialog : int {
    IDD_SYNC_POLL_OPTIONS = 130,
    IDD_WRITE_VALUE = 131,
    IDD_DEVICE_UPDATE_RATE = 132,
    IDD_SERVER_LOCATION = 134,
    IDD_ADD_TAG = 138,
    IDM_SCAN_POPUP = 139,
    IDD_WRITE_TO_SELECTED = 140,
};

}  // namespace orvalis::viewer
