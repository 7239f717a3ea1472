// Entry points of the dialogs (first cut: the dialogs are being built; every call cancels).
#include "editor/dialogs/dialogs.h"

namespace orvalis::editor::dialogs {

ComPtr<IDevice> RunNewDeviceWizard(QWidget*, const DeviceDialogContext&, LONG, IDevice*, const DevicePresets&,
                                   LONG) {
    return nullptr;
}
bool RunDevicePropertiesWizard(QWidget*, const DeviceDialogContext&, IDevice*, DevicePropertiesOutcome*) {
    return false;
}
int EditTag(QWidget*, const TagDialogContext&, TagFields&) {
    return kTagDialogCancel;
}
TagFields ReadTagFields(IQueryItem*) {
    return {};
}
HRESULT WriteTagFields(IQueryItem*, const TagFields&) {
    return E_NOTIMPL;
}
bool IsUsedByDerivedTag(IDeviceFiles*, const std::string&) {
    return false;
}
std::string MissingTags(IDerivedPoint*, IDeviceFiles*, IDevice*) {
    return {};
}
TrapVariablesOutcome RunTrapVariablesDialog(QWidget*, IDeviceFiles*, IQueryItem*) {
    return {};
}

}  // namespace orvalis::editor::dialogs
