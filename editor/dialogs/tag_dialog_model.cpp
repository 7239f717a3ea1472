/*
 * Keeps the tag dialog and the derived-tag dialog as plain data. The constructors copy a stored
 * TagFields into editable texts. Validate checks them in a fixed order and names the control to
 * focus. Result merges the edits into a copy of the original TagFields, so fields the dialog does
 * not show pass through unchanged. HistoryFields converts between the history flag bits and the
 * check boxes plus the points text for both dialogs. Free functions check object identifiers, map
 * data type names, compile equations through a derived point, and copy fields between a stored
 * item and TagFields.
 */
#include "editor/dialogs/tag_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "editor/dialogs/device_wizard_model.h"
#include "editor/dialogs/equation_checks.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs {

namespace {

// Validate and Points share this inclusive range, so a points text accepted by OK is also the one
// Result stores.
constexpr NumberRange kPointsRange{0, 20};
constexpr NumberRange kOffsetRange{0, std::numeric_limits<LONG>::max()};

// An unparsable text and an out-of-range number get the same message, which quotes the range, for
// example "Please enter an integer between 0 and 20."
std::optional<FieldProblem> CheckInteger(const std::string& text, NumberRange range, int control) {
    const auto v = ParseInteger(text);
    if (!v || *v < range.low || *v > range.high)
        return FieldProblem{
            control, FormatText(IDS_INTEGER_RANGE, {std::to_string(range.low), std::to_string(range.high)})};
    return std::nullopt;
}

// Only white space still counts as no name, because the name is trimmed before it is tested.
std::optional<FieldProblem> CheckName(const std::string& name) {
    if (Trimmed(name).empty())
        return FieldProblem{IDC_ITEM_NAME, std::string(LoadText(IDS_ENTER_ITEM_NAME))};
    return std::nullopt;
}

}  // namespace

// Trace for " .1.3.6.1 ": trimming gives ".1.3.6.1", and the one leading dot is dropped. The parts
// are 1, 3, 6 and 1. Four parts are enough, and a first part of 1 with a second part of 3 passes.
// Messages quote the trimmed text, including its dot.
std::optional<std::string> ObjectIdProblem(std::string_view text) {
    const std::string typed = Trimmed(text);
    std::string_view oid = typed;
    if (oid.empty())
        return std::string(LoadText(IDS_OID_EMPTY));
    if (oid.front() == '.')
        oid.remove_prefix(1);
    constexpr std::size_t kMaxParts = 128;
    std::vector<unsigned long long> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = oid.find('.', start);
        const std::string_view part =
            oid.substr(start, dot == std::string_view::npos ? oid.npos : dot - start);
        // An empty part comes from "..", a trailing dot, or the text "." alone, which is empty
        // once its dot is dropped.
        if (part.empty())
            return FormatText(IDS_OID_EMPTY_PART, {typed});
        // Signs, spaces inside the text, and letters all fail here. Leading zeros such as "01"
        // pass.
        for (char c : part)
            if (c < '0' || c > '9')
                return FormatText(IDS_OID_NOT_A_NUMBER, {typed, part});
        // The length test comes first, so stoull only ever sees at most ten digits and cannot
        // overflow. Eleven digits or more are refused without parsing.
        if (part.size() > 10 || std::stoull(std::string(part)) > 0xFFFFFFFFull)
            return FormatText(IDS_OID_TOO_LARGE, {typed, part});
        parts.push_back(std::stoull(std::string(part)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // The count limits are checked only after every part has been parsed. An over-long OID is
    // therefore still checked part by part, and a bad part is reported first.
    if (parts.size() < 2)
        return FormatText(IDS_OID_TOO_SHORT, {typed});
    if (parts.size() > kMaxParts)
        return FormatText(IDS_OID_TOO_LONG, {typed});
    // "1.40" is refused, but "2.100" passes, since only 0 and 1 limit the second number.
    if (parts[0] > 2 || (parts[0] < 2 && parts[1] > 39))
        return FormatText(IDS_OID_FIRST_PARTS, {typed});
    return std::nullopt;
}

// The name must match exactly, including case. Any other name gives DT_INTEGER32.
LONG DataTypeFromName(const std::string& name) {
    for (LONG type = DT_INTEGER32; type <= DT_TRAP; ++type) {
        if (DataTypeDisplayName(type) == name)
            return type;
    }
    return DT_INTEGER32;
}

std::string DataTypeName(LONG dataType) {
    return std::string(
        DataTypeDisplayName(dataType >= DT_INTEGER32 && dataType <= DT_TRAP ? dataType : DT_INTEGER32));
}

// Every type other than string and long, including integer and trap types, is shown as "Float".
std::string DerivedDataTypeName(LONG dataType) {
    if (dataType == DT_STRING)
        return "String";
    if (dataType == DT_LONG)
        return "Long";
    return "Float";
}

void HistoryFields::Load(LONG flags, LONG points) {
    previousValue = (flags & FLG_PREVALUE) != 0;
    deltaTime = (flags & FLG_DTIME) != 0;
    movingAverage = (flags & FLG_MOVAVG) != 0;
    pointsText = std::to_string(points);
}

// Only these three bits are rebuilt. Any other bits in the flags given to Load are not part of the
// result.
LONG HistoryFields::Flags() const {
    return (previousValue ? FLG_PREVALUE : 0) | (deltaTime ? FLG_DTIME : 0) |
           (movingAverage ? FLG_MOVAVG : 0);
}

std::optional<FieldProblem> HistoryFields::Validate() const {
    // A disabled "# Points" cannot be corrected by the user, so only an enabled one is checked.
    if (!PointsEnabled())
        return std::nullopt;
    return CheckInteger(pointsText, kPointsRange, IDC_HISTORY_POINTS);
}

// For example, "25" or "abc" gives back the fallback, which Result takes from the stored tag.
LONG HistoryFields::Points(LONG fallback) const {
    const auto v = ParseInteger(pointsText);
    if (!v || *v < kPointsRange.low || *v > kPointsRange.high)
        return fallback;
    return static_cast<LONG>(*v);
}

// ---- Tag dialog --------------------------------------------------------------------------------

TagDialogModel::TagDialogModel(const TagFields& fields) : m_fields(fields) {
    name = fields.name;
    objectId = fields.objectId;
    offsetText = std::to_string(fields.offset);
    // Inside a trap, "Trap/Notification" is not offered by DataTypeChoices. A stored trap type is
    // shown as "Integer 32" so the combo box has a matching entry.
    dataTypeName = fields.offsetLocked && fields.dataType == DT_TRAP ? DataTypeName(DT_INTEGER32)
                                                                     : DataTypeName(fields.dataType);
    description = fields.description;
    access =
        fields.access >= ACC_READWRITE && fields.access <= ACC_NOTIFYONLY ? fields.access : ACC_READWRITE;
    history.Load(fields.historyFlags, fields.movingAveragePoints);
}

// Names are sorted alphabetically, not by type number. The widget must map a choice back through
// DataTypeFromName, not through its index.
std::vector<std::string> TagDialogModel::DataTypeChoices() const {
    std::vector<std::string> names;
    for (LONG type = DT_INTEGER32; type <= DT_TRAP; ++type) {
        if (type == DT_TRAP && m_fields.offsetLocked)
            continue;
        names.emplace_back(DataTypeDisplayName(type));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void TagDialogModel::SetMovingAverage(bool on) {
    history.movingAverage = on;
    if (!on)
        history.pointsText.assign(1, '5');
}

// The checks run in order: name, object identifier, offset, then history. Only the first problem
// is reported, with the control to focus.
std::optional<FieldProblem> TagDialogModel::Validate() const {
    if (auto p = CheckName(name))
        return p;
    if (auto problem = ObjectIdProblem(objectId))
        return FieldProblem{IDC_ITEM_OBJECT_ID, std::move(*problem)};
    if (!m_fields.offsetLocked) {
        if (auto p = CheckInteger(offsetText, kOffsetRange, IDC_ITEM_OFFSET))
            return p;
    }
    return history.Validate();
}

TagFields TagDialogModel::Result() const {
    // Starting from the original keeps the poll rate, offsetLocked and any other unshown fields.
    TagFields out = m_fields;
    out.name = Trimmed(name);
    out.objectId = Trimmed(objectId);
    out.description = description;
    out.dataType = DataTypeFromName(dataTypeName);
    if (m_fields.offsetLocked && out.dataType == DT_TRAP)
        out.dataType = DT_INTEGER32;
    if (!m_fields.offsetLocked)
        out.offset = static_cast<LONG>(ParseInteger(offsetText).value_or(m_fields.offset));
    out.access = access;
    out.historyFlags = history.Flags();
    out.movingAveragePoints = history.Points(m_fields.movingAveragePoints);
    return out;
}

// ---- Derived-tag dialog ------------------------------------------------------------------------

DerivedTagDialogModel::DerivedTagDialogModel(const TagFields& fields) : m_fields(fields) {
    name = fields.name;
    description = fields.description;
    dataTypeName = DerivedDataTypeName(fields.dataType);
    // A derived tag keeps its equation in the objectId field.
    equation = fields.objectId;
    history.Load(fields.historyFlags, fields.movingAveragePoints);
}

std::optional<FieldProblem> DerivedTagDialogModel::Validate() const {
    if (auto p = CheckName(name))
        return p;
    return history.Validate();
}

TagFields DerivedTagDialogModel::Result() const {
    TagFields out = m_fields;
    out.name = Trimmed(name);
    out.description = description;
    out.dataType = DerivedDataTypeFromName(dataTypeName);
    out.objectId = equation;
    out.access = ACC_READONLY;
    out.offset = 0;
    out.offsetLocked = false;
    out.historyFlags = history.Flags();
    out.movingAveragePoints = history.Points(m_fields.movingAveragePoints);
    return out;
}

std::optional<std::string> ReturnedEquation(const std::string& equation) {
    // Any occurrence of "return" counts, even inside a longer name, and it gives none.
    if (equation.find("return") != std::string::npos)
        return std::nullopt;
    std::string expression = Trimmed(equation);
    // For example, "a + b ;  " becomes "a + b" once trailing semicolons and spaces are stripped.
    while (!expression.empty() &&
           (expression.back() == ';' || std::isspace(static_cast<unsigned char>(expression.back()))))
        expression.pop_back();
    // Several statements: which of them is the value is the user's to say.
    if (expression.empty() || expression.find(';') != std::string::npos)
        return std::nullopt;
    ComPtr<IDerivedPoint> point = NewDerivedPoint();
    // The original equation must compile first, so an equation with a syntax error never gets a
    // suggestion. Only S_OK counts as compiled.
    if (!point || point->put_Equation(Bstr(equation)) != S_OK)
        return std::nullopt;
    // The first successful put_Equation is followed by this second one on the same point with the
    // rewritten text.
    std::string returned = "return " + expression + ";";
    if (point->put_Equation(Bstr(returned)) != S_OK)
        return std::nullopt;
    return returned;
}

std::vector<std::string> CheckEquation(IDeviceFiles* store, IDevice* owningDevice,
                                       const std::string& equation) {
    ComPtr<IDerivedPoint> point = NewDerivedPoint();
    // When the evaluator or the syntax check fails, the result has just one message and the other
    // checks are skipped.
    if (!point)
        return {std::string(LoadText(IDS_EVALUATOR_NOT_AVAILABLE))};
    if (point->put_Equation(Bstr(equation)) != S_OK)
        return {std::string(LoadText(IDS_SYNTAX_ERROR))};
    std::vector<std::string> warnings;
    // The equation is the body of a function: without "return" it compiles but gives nothing.
    if (equation.find("return") == std::string::npos)
        warnings.emplace_back(LoadText(IDS_EQUATION_WITHOUT_RETURN));
    // MissingTags returns an empty string when every name resolves. Otherwise its text is the
    // second warning.
    if (std::string missing = MissingTags(point.Get(), store, owningDevice); !missing.empty())
        warnings.push_back(std::move(missing));
    return warnings;
}

// ---- Fields of a stored tag --------------------------------------------------------------------

TagFields ReadTagFields(IQueryItem* item) {
    TagFields f;
    // A failing getter gives a default instead of an error: an empty text, 0, DT_INTEGER32 for the
    // data type, or -1 for the poll rate.
    f.name = GetText(item, &IQueryItem::get_Name);
    f.objectId = GetText(item, &IQueryItem::get_ObjectId);
    f.description = GetText(item, &IQueryItem::get_Description);
    f.dataType = GetNumber(item, &IQueryItem::get_DataType, DT_INTEGER32);
    f.offset = GetNumber(item, &IQueryItem::get_OffSetFromBase);
    f.access = GetNumber(item, &IQueryItem::get_AccessType);
    f.historyFlags = GetNumber(item, &IQueryItem::get_HistoryFlags);
    // The preset default stays when the getter leaves points unset, because the getter's result is
    // not checked.
    LONG points = kDefaultMovingAverageWindow;
    item->get_HistoryFlagsValue(FLG_MOVAVG, &points);
    f.movingAveragePoints = points;
    f.pollRate = GetNumber(item, &IQueryItem::get_PoleRate, -1);
    return f;
}

// The name and offsetLocked are not written here. Every setter is tried even after one fails.
HRESULT WriteTagFields(IQueryItem* item, const TagFields& fields) {
    HRESULT hr = S_OK;
    // This keeps the first failing HRESULT, so a later failure does not hide the earlier one.
    const auto step = [&hr](HRESULT r) {
        if (FAILED(r) && SUCCEEDED(hr))
            hr = r;
    };
    step(item->put_ObjectId(Bstr(fields.objectId)));
    step(item->put_Description(Bstr(fields.description)));
    step(item->put_DataType(fields.dataType));
    step(item->put_AccessType(fields.access));
    step(item->put_OffSetFromBase(fields.offset));
    step(item->put_HistoryFlags(fields.historyFlags));
    step(item->put_HistoryFlagsValue(FLG_MOVAVG, fields.movingAveragePoints));
    step(item->put_PoleRate(fields.pollRate));
    return hr;
}

}  // namespace orvalis::editor::dialogs
