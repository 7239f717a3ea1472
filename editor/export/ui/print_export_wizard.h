#pragma once
// CPrintExportWizard: the editor's "&Export/Print" wizard. Page 1 (CExportTergetPage) chooses the
// target: the printer (the system's printers and "Print to PDF"), a text file or a Cimplicity HMI
// shared-name file; page 2 (CSelectTargPg) shows the check-box tree of devices and tags and, on
// "Finish", prints or writes the checked ones. The wizard only reads the configuration.

#include <QMessageBox>
#include <QWizard>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "editor/export/export_texts.h"
#include "editor/export/export_tree.h"

class QLabel;
class QPrinter;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvalis::editor::exporting::ui {

// Dialogs and the clock go through these, so that tests can answer them; empty hooks show the
// real dialogs.
struct WizardHooks {
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text,
                                              QMessageBox::StandardButtons)>
        ask;
    // The save-file dialog: the chosen path, or empty for Cancel. Real dialog: asks before
    // replacing an existing file.
    std::function<QString(const QStringList& nameFilters, const QString& defaultSuffix)> chooseSaveFile;
    // The print-setup dialog on a printer to fill in; false for Cancel.
    std::function<bool(QPrinter& printer)> choosePrinter;
    // The system's default printer ("" when there is none).
    std::function<QString()> defaultPrinter;
    std::function<std::tm()> now;
};

class CPrintExportWizard : public QWizard {
    Q_OBJECT
  public:
    // `devices` gives the devices to list each time page 2 is shown.
    CPrintExportWizard(std::function<std::vector<ExportDevice>()> devices, WizardHooks hooks,
                       QWidget* parent = nullptr);
    ~CPrintExportWizard() override;

    // Null until a printer is known.
    QPrinter* Printer() const { return m_printer.get(); }
    void SetPrinter(std::unique_ptr<QPrinter> printer);
    int Target() const { return m_target; }
    const QString& TargetPath() const { return m_targetPath; }

    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    const WizardHooks& Hooks() const { return m_hooks; }

  private:
    friend class CExportTergetPage;
    friend class CSelectTargPg;

    std::function<std::vector<ExportDevice>()> m_devices;
    WizardHooks m_hooks;
    std::unique_ptr<QPrinter> m_printer;
    QString m_targetPath;
    int m_target = TARGET_PRINTER;
    bool m_targetExisted = false;  // the chosen file was there (and its replacement confirmed)
    bool m_shownOnce = false;
};

// Page 1 (dialog 108).
class CExportTergetPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit CExportTergetPage(CPrintExportWizard* wizard);
    void initializePage() override;
    bool validatePage() override;
    QRadioButton* Choice(int target) const { return m_choices.at(static_cast<std::size_t>(target)); }
    QLabel* PrinterName() const { return m_printerName; }
    void SelectPrinter();

  private:
    int SelectedTarget() const;
    CPrintExportWizard* m_wizard;
    std::vector<QRadioButton*> m_choices;
    QLabel* m_printerName = nullptr;
};

// Page 2 (dialog 142).
class CSelectTargPg : public QWizardPage {
    Q_OBJECT
  public:
    explicit CSelectTargPg(CPrintExportWizard* wizard);
    void initializePage() override;
    bool validatePage() override;
    QTreeWidget* Tree() const { return m_tree; }
    const ExportTree& Model() const { return m_model; }

  private:
    void ItemChanged(QTreeWidgetItem* item);
    void ShowChecks(QTreeWidgetItem* item);
    bool Finish();
    CPrintExportWizard* m_wizard;
    QTreeWidget* m_tree = nullptr;
    ExportTree m_model;
    bool m_filling = false;
};

// Runs the wizard modally over the given devices.
void RunPrintExportWizard(QWidget* parent, std::function<std::vector<ExportDevice>()> devices,
                          WizardHooks hooks = {});

}  // namespace orvalis::editor::exporting::ui
