#pragma once
// The communicator's texts and numbers in one place: the control numbers of its form (kept as the
// widgets' object names, so tests and other code find a control by its number) and the string
// table, texts with their resource numbers where the program's documentation refers to them.

#include <string_view>

namespace orvalis::communicator {

// Dialog 101, the form.
enum ControlId : int {
    IDD_TALKSTAFF_FORM = 101,
    IDC_COMMUNITY = 1000,
    IDC_DATA_TYPE = 1001,
    IDC_OBJECT_ID = 1002,
    IDC_VERSION = 1003,
    IDC_DESCRIPTION = 1004,
    IDC_HOST = 1005,
    IDC_VALUE = 1006,
    IDC_ACCESS_READWRITE = 1008,
    IDC_ACCESS_READONLY = 1010,
    IDC_ACCESS_WRITEONLY = 1012,
    IDC_GET = 1014,
    IDC_GET_NEXT = 1016,
    IDC_SET = 1018,
    IDC_NAME = 1020,
    IDC_RESULT = 1021,
    IDC_OFFSET = 1022,
    IDC_HINT = 1023,
    IDC_LAST_OBJECT_ID = 1024,
    IDC_RETURNED_TYPE = 1025,
};

// The string table. Texts with a resource number keep it; the others have numbers of their own
// above 60000, where no resource of the program lies.
enum class Ids : int {
    Succeeded = 32773,
    BadObjectId = 32774,
    PollTooBig = 32775,
    SetValueBad = 32776,
    SetReadOnly = 32777,
    DeviceDown = 32778,
    GeneralError = 32779,
    VersionV1 = 32783,
    VersionV2C = 32784,
    VersionV2 = 32785,
    TreeRoot = 61447,
    // Texts without a resource number.
    HintFieldsEmpty = 60001,
    HintReadOnly,
    HintWriteOnly,
    UnknownVersion,
    CoInitializeExFailed,
    CoInitializeSecurityFailed,
    GroupRequired,
    GroupOrvalis,
    LabelHost,
    LabelCommunity,
    LabelDataType,
    LabelVersion,
    LabelObjectId,
    LabelOffset,
    LabelName,
    LabelDescription,
    LabelValue,
    ButtonGet,
    ButtonGetNext,
    ButtonSet,
    AccessReadWrite,
    AccessReadOnly,
    AccessWriteOnly,
    // What the communicator tells the user where the server cannot be used or the input is unfit.
    ServerUnreachable,
    ServerCallFailed,
    ValueNotNumber,
    ValueOutOfRange,
    ObjectIdNotNumeric,
    FieldTooLong,
    OffsetNotNumber,
    HostNotFound,
    StoreUnavailable,
    WindowTitle,
};

std::string_view Text(Ids id);

// Longest texts the form takes: a host name (as DNS allows), a community and an identifier.
constexpr int kMaxHostLength = 253;
constexpr int kMaxCommunityLength = 255;
constexpr int kMaxObjectIdLength = 1407;  // 128 sub-identifiers of up to ten digits, with their dots

}  // namespace orvalis::communicator
