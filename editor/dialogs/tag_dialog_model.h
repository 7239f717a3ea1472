#pragma once
// The tag dialog and the derived-tag dialog without their widgets: the fields as shown, the
// lists they choose from, the checks of OK and the fields they give back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/dialogs/dialogs.h"

namespace orvalis::editor::dialogs {

struct FieldProblem {
    int control = 0;  // resource number of the control to focus
    std::string message;
};

// The "History" group, shared by both dialogs.
struct HistoryFields {
    bool previousValue = false;
    bool deltaTime = false;
    bool movingAverage = false;
    std::string pointsText = "5";

    void Load(LONG flags, LONG points);
    LONG Flags() const;
    bool PointsEnabled() const { return movingAverage; }
    std::optional<FieldProblem> Validate() const;
    LONG Points(LONG fallback) const;
};

class TagDialogModel {
  public:
    explicit TagDialogModel(const TagFields& fields);

    // The data type names offered, sorted; without "Trap/Notification" inside a trap tag.
    std::vector<std::string> DataTypeChoices() const;
    bool OffsetReadOnly() const { return m_fields.offsetLocked; }
    // Unchecking "Moving Average" disables "# Points" and resets it.
    void SetMovingAverage(bool on);

    std::optional<FieldProblem> Validate() const;
    // Only after Validate() found nothing.
    TagFields Result() const;

    std::string name;
    std::string objectId;
    std::string offsetText;
    std::string dataTypeName;
    std::string description;
    LONG access = 0;
    HistoryFields history;

  private:
    TagFields m_fields;
};

class DerivedTagDialogModel {
  public:
    explicit DerivedTagDialogModel(const TagFields& fields);

    static std::vector<std::string> DataTypeChoices() { return {"Float", "Long", "String"}; }
    // Unlike the tag dialog, "# Points" keeps its value when "Moving Average" is unchecked.
    void SetMovingAverage(bool on) { history.movingAverage = on; }

    std::optional<FieldProblem> Validate() const;
    // Access ACC_READONLY and offset 0, whatever the tag had.
    TagFields Result() const;

    std::string name;
    std::string description;
    std::string dataTypeName;
    std::string equation;
    HistoryFields history;

  private:
    TagFields m_fields;
};

// What is wrong with a tag's object identifier: nothing for a dotted numeric OID (with or
// without its leading dot; white space around it does not count), else the message that says
// why. Names such as "sysUpTime.0" are refused: turning them into numbers is the MIB compiler's.
std::optional<std::string> ObjectIdProblem(std::string_view text);

// The data type of a tag dialog's name: an exact match of the names of 1..13, else 1.
LONG DataTypeFromName(const std::string& name);
// The name a tag dialog shows for a data type: "Integer 32" outside 1..13.
std::string DataTypeName(LONG dataType);
// The derived-tag dialog's name of a data type: "String", "Long", else "Float".
std::string DerivedDataTypeName(LONG dataType);

// For an equation that is one expression without "return" (which compiles but gives no value,
// since the equation is the body of a function): the same expression returned, when that
// compiles. None otherwise.
std::optional<std::string> ReturnedEquation(const std::string& equation);

// The warnings of an accepted derived tag, empty when the equation compiles, returns a value and
// every name it uses resolves: "Syntax error in script.", or that it has no return statement
// and the missing-tag text.
std::vector<std::string> CheckEquation(IDeviceFiles* store, IDevice* owningDevice,
                                       const std::string& equation);

}  // namespace orvalis::editor::dialogs
