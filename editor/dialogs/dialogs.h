#pragma once
// What the editor's main window calls to run the device wizard, the tag and derived-tag dialogs
// and the trap variables dialog. Every dialog is modal and lives for one command. The device
// wizard writes through the store itself (it creates the device); the tag dialogs only fill a
// TagFields and leave writing to the caller, who knows the container.
//
// Library orvalis_editor_dialogs_ui (Qt widgets over the UI-free models of
// orvalis_editor_dialogs, whose checks are also declared here for the editor's own commands).

#include <functional>
#include <string>

#include "platform/com/unknown.h"
#include "store/stockroll.h"

class QWidget;
struct IServerInterface;
struct IDerivedPoint;

namespace orvalis::editor::dialogs {

// ---- Device wizard -----------------------------------------------------------------------------

struct DeviceDialogContext {
    DeviceDialogContext() = default;
    DeviceDialogContext(IDeviceFiles* store_, IServerInterface* server_ = nullptr,
                        std::function<bool(const std::string&, const std::string&)> renameDevice_ = nullptr)
        : store(store_), server(server_), renameDevice(std::move(renameDevice_)) {}

    IDeviceFiles* store = nullptr;  // required
    // The OPC server's control interface for the "Test" button; null when the editor could not
    // reach the server (the button then says so instead of looking the host up).
    IServerInterface* server = nullptr;
    // Renames a device for the properties wizard; true when done. Unset: the store's Rename.
    // (The editor's document keeps renames pending until Save and passes its own here.)
    std::function<bool(const std::string& oldName, const std::string& newName)> renameDevice;
};

// Texts that replace the wizard's fields when not empty (discovery passes them).
struct DevicePresets {
    std::string name;
    std::string address;
    std::string device;  // the device type, i.e. the template name
    std::string imageFile;
    std::string description;
    std::string community;
};

// New device (source null) or duplicate of `source`. devType: DEV_STANDARD or DEV_HEARTBEAT
// (for a duplicate, the source's Type). On OK the device is created with NewDevice and its
// properties written; a name the store refuses shows "Device %s Cannot be Created" and gives
// null. Null also on Cancel. The caller adds the tree nodes, sets the events count, offers the
// template import, starts Vorerid Ididero (the device's EnableNetworkAnalyst says whether it was
// asked for) and sets the modified flag.
ComPtr<IDevice> RunNewDeviceWizard(QWidget* parent, const DeviceDialogContext& context, LONG devType,
                                   IDevice* source = nullptr, const DevicePresets& presets = {},
                                   LONG snmpVersion = 0);

struct DevicePropertiesOutcome {
    bool renamed = false;  // the store renamed the device: the tree node's text becomes newName
    std::string oldName;
    std::string newName;
    bool enableNetworkAnalyst = false;  // the page's check box, to switch Vorerid Ididero on or off
};

// Properties of an existing (not derived) device: on OK the properties are written, the device
// renamed through the store when its name changed (a refused rename keeps the old name), and
// true returned; the caller sets the modified flag. The rename goes through
// context.renameDevice when it is set.
bool RunDevicePropertiesWizard(QWidget* parent, const DeviceDialogContext& context, IDevice* device,
                               DevicePropertiesOutcome* outcome = nullptr);

// ---- Tag dialogs -------------------------------------------------------------------------------

// A tag's fields as the tag dialogs show them.
struct TagFields {
    std::string name;
    std::string objectId;  // the OID, or for a derived tag its equation
    std::string description;
    LONG dataType = 1;  // DT_INTEGER32; derived tags: DT_STRING, DT_LONG or DT_FLOAT
    LONG offset = 0;
    LONG access = 0;  // ACC_READWRITE
    LONG historyFlags = 0;
    LONG movingAveragePoints = 5;
    bool offsetLocked = false;  // a variable inside a trap tag: offset read-only, no "Trap/Notification"
    LONG pollRate = -1;         // not shown; carried through unchanged
};

struct TagDialogContext {
    IDeviceFiles* store = nullptr;
    // The device that owns the container (its ParentDevice for a sub-device); null when none.
    IDevice* owningDevice = nullptr;
    // The container holds derived tags: the derived-tag dialog runs and the equation is checked.
    bool derived = false;
};

enum TagDialogResult : int { kTagDialogOk = 1, kTagDialogCancel = 2 };

// Shows the tag dialog (or the derived-tag dialog) with `fields`; on OK the fields are updated
// and 1 returned, else 2. For a derived tag, after OK, a syntax error shows "Syntax error in
// script." and unresolved names the missing-tag text, both as warnings: the values are accepted.
// A derived tag always comes back with access ACC_READONLY and offset 0.
int EditTag(QWidget* parent, const TagDialogContext& context, TagFields& fields);

// The fields of a stored tag, and writing them back (not the name: the container renames).
TagFields ReadTagFields(IQueryItem* item);
HRESULT WriteTagFields(IQueryItem* item, const TagFields& fields);

// ---- Checks shared with the editor's commands ---------------------------------------------------

// True when an equation of a tag of the store's derived device uses `fullName`.
bool IsUsedByDerivedTag(IDeviceFiles* store, const std::string& fullName);

// "Cannot find tags:" and each name of the equation's ItemsUsed that does not resolve, each
// after a blank; empty when all resolve. owningDevice null: names are device "." tag.
std::string MissingTags(IDerivedPoint* equation, IDeviceFiles* store, IDevice* owningDevice);

// ---- Trap variables dialog ---------------------------------------------------------------------

struct TrapVariablesOutcome {
    bool accepted = false;  // OK was pressed
    // Something was created, changed or deleted: those changes are already in the store, whether
    // or not OK was pressed, so the caller sets the modified flag when this is true.
    bool changed = false;
};

// "Trap/Notification Information" over the variables of `trapTag` (a DT_TRAP tag): they are
// listed, sorted, created, duplicated, edited and deleted as in the main tag list.
// owningDevice: the top-level device of the trap tag, so that deleting a variable is checked
// against derived tags by its full identifier (device.trap.variable); may be null.
TrapVariablesOutcome RunTrapVariablesDialog(QWidget* parent, IDeviceFiles* store, IQueryItem* trapTag,
                                            IDevice* owningDevice = nullptr);

}  // namespace orvalis::editor::dialogs
