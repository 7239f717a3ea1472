/*
 * Lists a trap tag's variables for the dialog and applies the user's edits to the store. Refresh
 * copies each child's name, object id, description and data type into rows, and SortByColumn
 * reorders those rows in memory. Create, Update and Delete change the trap tag's children, set the
 * changed flag for what they alter, and then call Refresh. Because Refresh rebuilds the rows in
 * store order, a sort done earlier is lost. Errors are returned as message text, with an empty
 * string meaning success.
 */
#include "editor/dialogs/trap_variables_model.h"

#include <algorithm>

#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs {

namespace {

// A copy of a tag's children under another tag, all fields included (duplicated trap tags keep
// their variables).
void CopyChildren(IQueryItem* from, IQueryItem* to) {
    // Children are numbered from 1 up to the count. A child that cannot be read or created is
    // skipped together with its own children, and the copy goes on.
    const LONG count = GetNumber(from, &IQueryItem::get_Count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> child;
        if (from->Item(Variant(static_cast<std::int32_t>(i)), child.ReleaseAndGetAddressOf()) != S_OK ||
            !child)
            continue;
        const TagFields fields = ReadTagFields(child.Get());
        ComPtr<IQueryItem> copy;
        if (to->NewItem(Bstr(fields.name), copy.ReleaseAndGetAddressOf()) != S_OK || !copy)
            continue;
        WriteTagFields(copy.Get(), fields);
        // The recursion copies the whole subtree below each child.
        CopyChildren(child.Get(), copy.Get());
    }
}

}  // namespace

// Column 1 is the object id and column 2 the description. Any other number, including a negative
// one, gives the name.
const std::string& TrapVariableRow::Column(int column) const {
    switch (column) {
        case 1:
            return objectId;
        case 2:
            return description;
        default:
            return name;
    }
}

TrapVariablesModel::TrapVariablesModel(IDeviceFiles* store, IQueryItem* trapTag, IDevice* owningDevice)
    : m_store(store), m_trap(trapTag), m_device(owningDevice) {
    Refresh();
}

void TrapVariablesModel::Refresh() {
    m_rows.clear();
    const LONG count = GetNumber(m_trap.Get(), &IQueryItem::get_Count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> item;
        if (m_trap->Item(Variant(static_cast<std::int32_t>(i)), item.ReleaseAndGetAddressOf()) != S_OK ||
            !item)
            continue;
        TrapVariableRow row;
        row.name = GetText(item.Get(), &IQueryItem::get_Name);
        row.objectId = GetText(item.Get(), &IQueryItem::get_ObjectId);
        row.description = GetText(item.Get(), &IQueryItem::get_Description);
        // When the type cannot be read, DT_INTEGER32 is used.
        row.dataType = GetNumber(item.Get(), &IQueryItem::get_DataType, DT_INTEGER32);
        m_rows.push_back(std::move(row));
    }
}

void TrapVariablesModel::SortByColumn(int column) {
    // The direction is flipped before sorting and is shared by all columns. Clicking a new column
    // therefore continues the alternation rather than starting it again.
    m_ascending = !m_ascending;
    // The stable sort keeps rows with equal keys in their current order, so a tie keeps the result
    // of the previous sort.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const TrapVariableRow& a, const TrapVariableRow& b) {
        return m_ascending ? a.Column(column) < b.Column(column) : b.Column(column) < a.Column(column);
    });
}

// The pointer stays empty when no child has that name, and callers treat empty as not found.
ComPtr<IQueryItem> TrapVariablesModel::Variable(const std::string& name) const {
    ComPtr<IQueryItem> item;
    m_trap->ItemByName(Bstr(name), item.ReleaseAndGetAddressOf());
    return item;
}

TagFields TrapVariablesModel::NewFields() const {
    TagFields f;
    f.pollRate = 1;
    f.access = ACC_READONLY;  // as a new tag of the main list: writing is a choice, not a default
    // A new variable takes the trap's base offset, for example 2, and the dialog may not change
    // it.
    f.offset = GetNumber(m_trap.Get(), &IQueryItem::get_OffSetFromBase);
    f.offsetLocked = true;
    return f;
}

TagFields TrapVariablesModel::FieldsOf(const std::string& name) const {
    ComPtr<IQueryItem> item = Variable(name);
    // An unknown name falls back to the defaults for a new variable.
    if (!item)
        return NewFields();
    TagFields f = ReadTagFields(item.Get());
    f.offsetLocked = true;
    return f;
}

TagFields TrapVariablesModel::DuplicateFieldsOf(const std::string& name) const {
    TagFields f = FieldsOf(name);
    f.name.clear();
    return f;
}

std::string TrapVariablesModel::Create(const TagFields& fields, const std::string& duplicateOf) {
    ComPtr<IQueryItem> item;
    if (m_trap->NewItem(Bstr(fields.name), item.ReleaseAndGetAddressOf()) != S_OK || !item)
        return FormatText(IDS_ITEM_CANNOT_BE_CREATED, {fields.name});
    // Set as soon as the item exists, before its fields are written.
    m_changed = true;
    WriteTagFields(item.Get(), fields);
    // The new variable also gets copies of the source's child items.
    if (!duplicateOf.empty()) {
        if (ComPtr<IQueryItem> model = Variable(duplicateOf))
            CopyChildren(model.Get(), item.Get());
    }
    Refresh();
    return {};
}

std::string TrapVariablesModel::Update(const std::string& oldName, const TagFields& fields) {
    ComPtr<IQueryItem> item = Variable(oldName);
    // A name that no longer exists is reported with the "cannot be created" text.
    if (!item)
        return FormatText(IDS_ITEM_CANNOT_BE_CREATED, {oldName});
    // Written before the rename, so a failed rename still keeps the other edits, under the old
    // name.
    WriteTagFields(item.Get(), fields);
    m_changed = true;
    std::string error;
    if (fields.name != oldName && m_trap->Rename(Bstr(oldName), Bstr(fields.name)) != S_OK)
        error = FormatText(IDS_ITEM_CANNOT_BE_RENAMED, {oldName, fields.name});
    Refresh();
    return error;
}

std::string TrapVariablesModel::Delete(const std::vector<std::string>& names) {
    std::string error;
    for (const std::string& name : names) {
        // A variable a derived tag refers to is skipped and later ones are still tried. Only one
        // generic message is returned however many are refused, and a failed delete adds no
        // message.
        if (IsUsedByDerivedTag(m_store, FullName(name))) {
            error = std::string(LoadText(IDS_ITEM_USED_BY_DERIVED));
            continue;
        }
        if (m_trap->Delete(Bstr(name)) == S_OK)
            m_changed = true;
    }
    Refresh();
    return error;
}

std::string TrapVariablesModel::TrapName() const {
    return GetText(m_trap.Get(), &IQueryItem::get_Name);
}

std::string TrapVariablesModel::FullName(const std::string& variable) const {
    std::string full;
    // Without a device the name is just "trap.variable". With one it is, for example,
    // "Switch1.linkDown.ifIndex".
    if (m_device)
        full = GetText(m_device.Get(), &IDevice::get_Name) + ".";
    return full + GetText(m_trap.Get(), &IQueryItem::get_Name) + "." + variable;
}

}  // namespace orvalis::editor::dialogs
