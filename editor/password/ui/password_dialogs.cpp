/*
 * Builds the two password dialogs and the two entry points that run them. StartupCheck shows
 * CPasswordDlg only when the password is locked, takes the typed text out of the dialog, checks it
 * with CheckStartup and wipes its copy. ChangePassword runs CChangePassword, whose accept gathers
 * the three fields and the remove box into a ChangeRequest, lets CheckChange judge it, and stores
 * the outcome through SetCurrent. All messages go through the Asker, and every password string
 * copied out of a field is passed to Wipe once it has been used.
 */
#include "editor/password/ui/password_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/password/password_hash.h"
#include "editor/password/password_texts.h"

namespace orvalis::editor::password::ui {

namespace {

// Every password field is made here, so each gets password echo mode and an object name; it has no
// parent until a layout places it in the dialog.
QLineEdit* HiddenEdit(const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The field's text, taken out of the field.
std::string Take(QLineEdit* edit) {
    std::string text = edit->text().toStdString();
    edit->clear();
    return text;
}

}  // namespace

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog161");
    setWindowTitle(texts::kPasswordCaption);
    m_edit = HiddenEdit("edit1075");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(texts::kEnterPassword));
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    // Only OK is offered, so closing the dialog any other way goes through reject, and m_entered
    // stays empty for TakeEntered.
    connect(buttons, &QDialogButtonBox::accepted, this, &CPasswordDlg::accept);
}

CPasswordDlg::~CPasswordDlg() {
    // Wipes anything TakeEntered was never called to take.
    Wipe(m_entered);
}

std::string CPasswordDlg::TakeEntered() {
    // A moved-from string is only left valid, not surely empty, so clear puts m_entered back in a
    // known empty state.
    std::string entered = std::move(m_entered);
    m_entered.clear();
    return entered;
}

void CPasswordDlg::accept() {
    // Wipes an earlier entry before the assignment replaces its buffer.
    Wipe(m_entered);
    m_entered = Take(m_edit);
    QDialog::accept();
}

// The password is held by reference, so it must outlive the dialog.
CChangePassword::CChangePassword(CEditorPassword& password, Asker ask, QWidget* parent)
    : QDialog(parent), m_password(password), m_ask(std::move(ask)) {
    setObjectName("dialog162");
    setWindowTitle(texts::kChangeCaption);
    m_old = HiddenEdit("edit1077");
    m_new = HiddenEdit("edit1078");
    m_confirm = HiddenEdit("edit1079");
    m_remove = new QCheckBox(texts::kRemovePassword);
    m_remove->setObjectName("check1076");
    // Without a password the old one is the sentinel, already typed.
    m_old->setText(QString::fromStdString(InitialOldPassword(password)));

    auto* form = new QFormLayout;
    form->addRow(texts::kOldPassword, m_old);
    form->addRow(texts::kNewPassword, m_new);
    form->addRow(texts::kConfirmPassword, m_confirm);
    auto* heading = new QLabel(texts::kChangeHeading);
    // The heading's own font is copied and made bold, so only its weight differs.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(m_remove);
    layout->addWidget(buttons);
    // OK runs the overridden accept, which closes the dialog only after a successful change;
    // Cancel closes it without touching the password.
    connect(buttons, &QDialogButtonBox::accepted, this, &CChangePassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CChangePassword::reject);
}

void CChangePassword::accept() {
    ChangeRequest request;
    request.oldPassword = m_old->text().toStdString();
    request.newPassword = m_new->text().toStdString();
    request.confirmation = m_confirm->text().toStdString();
    request.remove = m_remove->isChecked();
    // A non-null message means the request is refused; otherwise check.newPassword holds what is
    // to be stored.
    ChangeCheck check = CheckChange(m_password, request);
    // The request's copies are wiped before any message is shown, whatever the outcome.
    Wipe(request.oldPassword);
    Wipe(request.newPassword);
    Wipe(request.confirmation);
    // Returning without QDialog::accept leaves the dialog open for another try.
    if (check.message) {
        // The fields stay as typed.
        m_ask(QMessageBox::Critical, check.message, QMessageBox::Ok);
        return;
    }
    std::string error;
    const bool set = m_password.SetCurrent(check.newPassword, &error);
    Wipe(check.newPassword);
    // The reason from SetCurrent follows the fixed text after a blank line, and the dialog again
    // stays open.
    if (!set) {
        m_ask(QMessageBox::NoIcon,
              QString(texts::kPasswordNotChanged) + "\n\n" + QString::fromStdString(error), QMessageBox::Ok);
        return;
    }
    // Fields are cleared only after the new password was stored.
    m_old->clear();
    m_new->clear();
    m_confirm->clear();
    QDialog::accept();
}

bool StartupCheck(const CEditorPassword& password, const Asker& ask, QWidget* parent) {
    // Without a lock the editor starts without any dialog.
    if (!password.Locked())
        return true;
    CPasswordDlg dialog(parent);
    // The result of exec is not looked at: a dialog closed without OK yields an empty string,
    // which is checked like any typed text.
    dialog.exec();
    std::string typed = dialog.TakeEntered();
    const bool right = password.CheckStartup(typed);
    Wipe(typed);
    if (!right)
        ask(QMessageBox::Critical, texts::kIncorrectPassword, QMessageBox::Ok);
    return right;
}

void ChangePassword(QWidget* parent, CEditorPassword& password, const Asker& ask) {
    // The dialog lives on the stack, and exec blocks until OK succeeds or the user cancels.
    CChangePassword dialog(password, ask, parent);
    dialog.exec();
}

}  // namespace orvalis::editor::password::ui
