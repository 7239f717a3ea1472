/*
 * Lets the shared point-file commands (ExportItemsCommand, ImportItemCommand, AutoImportCommand)
 * ask questions and pick files through Qt message boxes and file dialogs, or through the caller's
 * Hooks when those are set. Each entry point builds a QtCommandUi on the stack for a single call
 * and hands it to the command. The QtCommandUi destructor restores every wait cursor the command
 * left set, so Qt's override-cursor stack stays balanced even when a command returns early.
 * ImportTemplates works differently: it reads the store's template folder and opens the
 * CImportTemplates dialog modally.
 */
#include "editor/pointfile/ui/pointfile_commands.h"

#include <QApplication>
#include <QFileDialog>

#include "editor/pointfile/store_access.h"
#include "editor/pointfile/ui/import_templates_dialog.h"

namespace orvalis::pointfile::ui {
namespace {

// Maps the command layer's icon kinds onto Qt's, with Error becoming Critical; the trailing return
// covers a value outside the enum.
QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// CommandUi with the editor's message boxes and file dialogs (or the hooks that stand in for them).
class QtCommandUi : public CommandUi {
  public:
    QtCommandUi(QWidget* parent, const Hooks& hooks) : parent_(parent), hooks_(hooks) {}
    // Each SetBusy(true) not yet matched by SetBusy(false) pushed one override cursor, and exactly
    // busy_ of them are popped here.
    ~QtCommandUi() override {
        while (busy_-- > 0)
            QApplication::restoreOverrideCursor();
    }

    std::string ChooseSaveFile(const FileDialogSpec& spec) override {
        return Choose(spec, true, "Export Items");
    }
    std::string ChooseOpenFile(const FileDialogSpec& spec) override {
        return Choose(spec, false, "Import Items");
    }
    bool AskYesNo(const std::string& text, MessageIcon icon) override {
        return Ask(ToQt(icon), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    // Any answer other than Yes or No counts as Cancel (nullopt), including a closed box or a hook
    // that returns another button.
    std::optional<bool> AskYesNoCancel(const std::string& text, MessageIcon icon) override {
        switch (Ask(ToQt(icon), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
            case QMessageBox::Yes:
                return true;
            case QMessageBox::No:
                return false;
            default:
                return std::nullopt;
        }
    }
    void Tell(const std::string& text, MessageIcon icon) override {
        Ask(ToQt(icon), QString::fromStdString(text), QMessageBox::Ok);
    }
    // Calls nest, so two SetBusy(true) need two SetBusy(false). An unmatched SetBusy(false) is
    // ignored, so it never pops a cursor that something else pushed.
    void SetBusy(bool on) override {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++busy_;
        } else if (busy_ > 0) {
            QApplication::restoreOverrideCursor();
            --busy_;
        }
    }

  private:
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
        // A set ask hook replaces the box entirely, so tests can answer without a modal event
        // loop.
        if (hooks_.ask)
            return hooks_.ask(icon, text, buttons);
        QMessageBox box(icon, "Kiteform", text, buttons, parent_);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    std::string Choose(const FileDialogSpec& spec, bool save, const QString& title) {
        // The hook is asked for a single file (multiple is false). Only its first entry is used,
        // and an empty list means Cancel, which gives an empty string.
        if (hooks_.chooseFiles) {
            QStringList files = hooks_.chooseFiles(spec, save, false);
            return files.isEmpty() ? std::string() : files.front().toStdString();
        }
        QFileDialog dialog(parent_, title, QString::fromStdString(spec.folder));
        // The spec's filter joins several filters with ";;", so "Point files (*.pf);;All (*)"
        // becomes two name filters.
        dialog.setNameFilters(QString::fromStdString(spec.filter).split(";;"));
        dialog.setDefaultSuffix(QString::fromStdString(spec.defaultSuffix));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // A save dialog accepts a new name, while an open dialog requires an existing file.
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().front().toStdString();
    }

    QWidget* parent_;
    // This is held by reference, so the Hooks passed in must outlive this object; each entry point
    // keeps the object only for its one call.
    const Hooks& hooks_;
    int busy_ = 0;
};

}  // namespace

bool ExportItems(QWidget* parent, IDeviceFiles* store, IDevice* device, const Hooks& hooks) {
    QtCommandUi ui(parent, hooks);
    return ExportItemsCommand(ui, store, device);
}

bool ImportItem(QWidget* parent, IDeviceFiles* store, IDevice* device, const Hooks& hooks) {
    QtCommandUi ui(parent, hooks);
    return ImportItemCommand(ui, store, device);
}

bool OfferTemplateImport(QWidget* parent, IDeviceFiles* store, IDevice* device, bool createdNew,
                         const Hooks& hooks) {
    QtCommandUi ui(parent, hooks);
    return AutoImportCommand(ui, store, device, createdNew);
}

void ImportTemplates(QWidget* parent, IDeviceFiles* store, const Hooks& hooks) {
    std::string folder;
    // Without a store, the dialog opens on an empty folder string.
    if (store)
        GetText(store, &IDeviceFiles::get_TemplatePath, &folder);
    CImportTemplates dialog(QString::fromStdString(folder), hooks, parent);
    dialog.exec();
}

}  // namespace orvalis::pointfile::ui
