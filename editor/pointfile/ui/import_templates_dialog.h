#pragma once
// CImportTemplates, "Import Templates": a list of template files to copy into the template
// folder, and what to do when a template of the same name is there already. The list and the copy
// are TemplateImportList and ImportTemplates; the dialog only shows them.

#include <QDialog>

#include "editor/pointfile/template_import.h"
#include "editor/pointfile/ui/pointfile_commands.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace orvalis::pointfile::ui {

class CImportTemplates : public QDialog {
    Q_OBJECT
  public:
    CImportTemplates(const QString& templateFolder, const Hooks& hooks, QWidget* parent = nullptr);

    const TemplateImportList& List() const { return m_list; }
    IfFileExists Choice() const;
    // What the last Import did, entry by entry.
    const std::vector<TemplateImportEntry>& Results() const { return m_results; }

    // The buttons, for tests and screenshots.
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* ImportButton() const { return m_import; }
    QListWidget* ListWidget() const { return m_view; }
    QRadioButton* ChoiceButton(IfFileExists choice) const;

  private:
    void Add();
    void Delete();
    void Reset();
    void Import();
    void Refresh();
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons);

    QString m_folder;
    Hooks m_hooks;
    TemplateImportList m_list;
    std::vector<TemplateImportEntry> m_results;
    QListWidget* m_view = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_import = nullptr;
    QRadioButton* m_prompt = nullptr;
    QRadioButton* m_overwrite = nullptr;
    QRadioButton* m_skip = nullptr;
};

}  // namespace orvalis::pointfile::ui
