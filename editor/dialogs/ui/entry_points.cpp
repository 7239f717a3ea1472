// The entry points of dialogs.h: each builds its model, runs its dialog and, where the dialog
// owns the store change, applies it.
#include "editor/dialogs/dialogs.h"

#include "editor/dialogs/device_wizard_model.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/tag_dialog_model.h"
#include "editor/dialogs/trap_variables_model.h"
#include "editor/dialogs/ui/device_wizard.h"
#include "editor/dialogs/ui/message_box.h"
#include "editor/dialogs/ui/tag_dialogs.h"
#include "editor/dialogs/ui/trap_variables_dialog.h"

namespace orvalis::editor::dialogs {

// Returns null without a store, on Cancel, when the trimmed name is empty (without a message), or
// when creation fails, after showing its error. The model's values are layered in order: defaults
// first, then the source device's values, then the presets, each overriding the one before.
ComPtr<IDevice> RunNewDeviceWizard(QWidget* parent, const DeviceDialogContext& context, LONG devType,
                                   IDevice* source, const DevicePresets& presets, LONG snmpVersion) {
    if (!context.store)
        return nullptr;
    DeviceWizardModel model(devType, DeviceWizardEnvironment::Read(context.store));
    model.SetDefaults(snmpVersion);
    if (source)
        model.LoadFrom(source);
    model.ApplyPresets(presets);
    DeviceWizard wizard(model, context.server, parent);
    if (wizard.exec() != QDialog::Accepted || model.TrimmedName().empty())
        return nullptr;
    DeviceCreation created = CreateDevice(context.store, model);
    if (!created.device)
        ShowMessage(parent, MessageIcon::Error, created.error);
    return created.device;
}

// Derived devices are refused up front, and the model is built from the device's own type. Returns
// true once the dialog is accepted, even if applying reported an error, which is shown only as a
// warning.
bool RunDevicePropertiesWizard(QWidget* parent, const DeviceDialogContext& context, IDevice* device,
                               DevicePropertiesOutcome* outcome) {
    if (!context.store || !device || GetNumber(device, &IDevice::get_IsDerived) != 0)
        return false;
    DeviceWizardModel model(GetNumber(device, &IDevice::get_Type),
                            DeviceWizardEnvironment::Read(context.store));
    model.LoadFrom(device);
    DeviceWizard wizard(model, context.server, parent);
    if (wizard.exec() != QDialog::Accepted)
        return false;
    std::string error;
    ApplyDeviceProperties(context.store, device, model, outcome, &error, context.renameDevice);
    if (!error.empty())
        ShowMessage(parent, MessageIcon::Warning, error);
    return true;
}

int EditTag(QWidget* parent, const TagDialogContext& context, TagFields& fields) {
    // A plain tag's fields are replaced only on OK; on Cancel the caller's fields stay untouched.
    if (!context.derived) {
        TagDialogModel model(fields);
        TagDialog dialog(model, parent);
        if (dialog.exec() != QDialog::Accepted)
            return kTagDialogCancel;
        fields = model.Result();
        return kTagDialogOk;
    }
    DerivedTagDialogModel model(fields);
    DerivedTagDialog dialog(model, parent);
    if (dialog.exec() != QDialog::Accepted)
        return kTagDialogCancel;
    // A derived tag's equation travels in objectId.
    fields = model.Result();
    // An expression typed without "return" would give nothing: the user may have it returned.
    bool declined = false;
    // ReturnedEquation offers a version with "return". Answering No is remembered so that the same
    // complaint is not shown again below.
    if (auto returned = ReturnedEquation(fields.objectId)) {
        if (AskYesNo(parent, FormatText(IDS_ADD_RETURN, {*returned})))
            fields.objectId = std::move(*returned);
        else
            declined = true;
    }
    // Warnings only: the derived tag is stored as entered.
    for (const std::string& warning : CheckEquation(context.store, context.owningDevice, fields.objectId)) {
        if (declined && warning == LoadText(IDS_EQUATION_WITHOUT_RETURN))
            continue;  // the question said it already
        ShowMessage(parent, MessageIcon::Error, warning);
    }
    return kTagDialogOk;
}

TrapVariablesOutcome RunTrapVariablesDialog(QWidget* parent, IDeviceFiles* store, IQueryItem* trapTag,
                                            IDevice* owningDevice) {
    // A null trap tag gives the default outcome without showing the dialog.
    TrapVariablesOutcome outcome;
    if (!trapTag)
        return outcome;
    TrapVariablesModel model(store, trapTag, owningDevice);
    TrapVariablesDialog dialog(model, parent);
    outcome.accepted = dialog.exec() == QDialog::Accepted;
    // Reported apart from accepted, because the model changes the store while the dialog is open,
    // so even a cancelled dialog may have changed it.
    outcome.changed = model.Changed();
    return outcome;
}

}  // namespace orvalis::editor::dialogs
