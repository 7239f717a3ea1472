#pragma once
// The password dialogs: CPasswordDlg ("Password", dialog 161), asked at start-up when a password
// is set, and CChangePassword ("Change Password", dialog 162) of the "Set Password for this
// program" command. Controls carry their resource numbers as object names ("edit1075"); typed
// passwords are never shown and are wiped once checked.

#include <QDialog>
#include <QMessageBox>
#include <functional>

#include "editor/password/editor_password.h"

class QCheckBox;
class QLineEdit;

namespace orvalis::editor::password::ui {

// How messages are shown; tests answer them.
using Asker = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text,
                                                        QMessageBox::StandardButtons buttons)>;

class CPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    ~CPasswordDlg() override;
    // What OK took from the field; empty when the dialog was closed another way.
    std::string TakeEntered();
    void accept() override;

  private:
    QLineEdit* m_edit = nullptr;
    std::string m_entered;
};

class CChangePassword : public QDialog {
    Q_OBJECT
  public:
    CChangePassword(CEditorPassword& password, Asker ask, QWidget* parent = nullptr);
    void accept() override;

  private:
    CEditorPassword& m_password;
    Asker m_ask;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
    QCheckBox* m_remove = nullptr;
};

// The start-up check: true when the editor may start (no password, or the right one typed);
// otherwise "Incorrect Password!" has been shown.
bool StartupCheck(const CEditorPassword& password, const Asker& ask, QWidget* parent = nullptr);

// The "Set Password for this program" command.
void ChangePassword(QWidget* parent, CEditorPassword& password, const Asker& ask);

}  // namespace orvalis::editor::password::ui
