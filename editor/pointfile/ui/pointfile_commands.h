#pragma once
// The editor's point-file commands with their dialogs: the entry points the main window calls.
//
//   "ExportItems" (tree, device node):   ExportItems(window, store, device, hooks)
//   "ImportItem"  (tree, device node):   if (ImportItem(window, store, device, hooks)) { modified; refill
//   list } after a device is created new:       if (OfferTemplateImport(window, store, device, true, hooks))
//   { ... } "Import Templates" (document):       ImportTemplates(window, store, hooks)
//
// Message boxes (titled "Kiteform") and file dialogs go through Hooks, so that tests can answer
// them; empty hooks show the real ones.

#include <QMessageBox>
#include <QStringList>
#include <functional>

#include "editor/pointfile/commands.h"
#include "store/stockroll.h"

class QWidget;

namespace orvalis::pointfile::ui {

struct Hooks {
    // Same shape as the main window's own message-box hook, so it can be passed on as it is.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text,
                                              QMessageBox::StandardButtons)>
        ask;
    // The files chosen in a file dialog (empty: Cancel). `save` for the export's save dialog,
    // `multiple` for the template dialog's "Add".
    std::function<QStringList(const FileDialogSpec& spec, bool save, bool multiple)> chooseFiles;
};

// True when a file was written.
bool ExportItems(QWidget* parent, IDeviceFiles* store, IDevice* device, const Hooks& hooks = {});
// True when the configuration may have changed: set the document's modified flag and refill the
// tag list.
bool ImportItem(QWidget* parent, IDeviceFiles* store, IDevice* device, const Hooks& hooks = {});
// Offers the device type's template for a device just created (`createdNew` false for a
// duplicate: nothing is offered). True when tags may have been imported.
bool OfferTemplateImport(QWidget* parent, IDeviceFiles* store, IDevice* device, bool createdNew,
                         const Hooks& hooks = {});
// The "Import Templates" dialog over the store's template folder (modal).
void ImportTemplates(QWidget* parent, IDeviceFiles* store, const Hooks& hooks = {});

}  // namespace orvalis::pointfile::ui
