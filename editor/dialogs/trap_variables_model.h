#pragma once
// The trap variables dialog's list without its widgets: the variables of one trap tag as rows,
// sorting by a column, and creating, duplicating, editing and deleting variables in the store
// the way the main tag list does it for tags.

#include <string>
#include <vector>

#include "editor/dialogs/dialogs.h"

namespace orvalis::editor::dialogs {

struct TrapVariableRow {
    std::string name;
    std::string objectId;
    std::string description;
    LONG dataType = 1;
    // The row's texts by column: "Name", "Object ID", "Description".
    const std::string& Column(int column) const;
};

class TrapVariablesModel {
  public:
    // owningDevice (may be null) gives the variables' full identifiers for the derived-tag check.
    TrapVariablesModel(IDeviceFiles* store, IQueryItem* trapTag, IDevice* owningDevice);

    static std::vector<std::string> ColumnTitles() { return {"Name", "Object ID", "Description"}; }
    // Width of each column as a fraction of the list's width.
    static std::vector<double> ColumnFractions() { return {0.2, 0.4, 0.4}; }

    // Reads the variables again, in the store's order.
    void Refresh();
    const std::vector<TrapVariableRow>& Rows() const { return m_rows; }
    // Sorts by one column's text, byte for byte; successive calls alternate the direction,
    // whichever column they name.
    void SortByColumn(int column);

    // Fields for the tag dialog: a new variable, an existing one, and a duplicate (name empty).
    TagFields NewFields() const;
    TagFields FieldsOf(const std::string& name) const;
    TagFields DuplicateFieldsOf(const std::string& name) const;

    // Each returns an empty text on success, else what to tell the user.
    std::string Create(const TagFields& fields, const std::string& duplicateOf = {});
    std::string Update(const std::string& oldName, const TagFields& fields);
    // Deletes the named variables except those a derived tag uses; returns what to tell the user
    // (empty when all went).
    std::string Delete(const std::vector<std::string>& names);

    // The identifier of a variable: device "." trap tag "." variable (without an owning device,
    // trap tag "." variable).
    std::string FullName(const std::string& variable) const;
    std::string TrapName() const;
    // Something in the store was changed through this model.
    bool Changed() const { return m_changed; }

  private:
    ComPtr<IQueryItem> Variable(const std::string& name) const;

    IDeviceFiles* m_store;
    ComPtr<IQueryItem> m_trap;
    ComPtr<IDevice> m_device;
    std::vector<TrapVariableRow> m_rows;
    bool m_ascending = false;
    bool m_changed = false;
};

}  // namespace orvalis::editor::dialogs
