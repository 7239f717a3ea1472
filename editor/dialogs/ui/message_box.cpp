/*
 * Shows the dialogs' message boxes and questions, unless a hook has been set, in which case the
 * call goes to the hook and no box appears. Each hook is a function-local static std::function
 * that starts empty; setting an empty function brings the boxes back. A box's caption is the title
 * of the parent's top-level window, with a fixed fallback.
 */
#include "editor/dialogs/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "editor/dialogs/ui/texts.h"

namespace orvalis::editor::dialogs {

namespace {

// Function-local statics are created on first use, so a hook can be set before any other code here
// has run.
MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

TemplateQuestionHook& TemplateHook() {
    static TemplateQuestionHook hook;
    return hook;
}

QuestionHook& YesNoHook() {
    static QuestionHook hook;
    return hook;
}

QString Caption(QWidget* parent) {
    // Falls back to the fixed caption when there is no parent or its window has no title.
    return parent && !parent->window()->windowTitle().isEmpty() ? parent->window()->windowTitle()
                                                                : QStringLiteral("Kiteform");
}

}  // namespace

void SetMessageHook(MessageHook hook) {
    Hook() = std::move(hook);
}

void SetTemplateQuestionHook(TemplateQuestionHook hook) {
    TemplateHook() = std::move(hook);
}

void SetQuestionHook(QuestionHook hook) {
    YesNoHook() = std::move(hook);
}

bool AskYesNo(QWidget* parent, const std::string& text) {
    if (YesNoHook())
        return YesNoHook()(text);
    // Yes is the default button; any answer other than Yes, closing the box included, gives false.
    return QMessageBox::question(parent, Caption(parent), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void ShowMessage(QWidget* parent, MessageIcon icon, const std::string& text) {
    if (Hook()) {
        Hook()(icon, text);
        return;
    }
    const QString message = QString::fromStdString(text);
    switch (icon) {
        case MessageIcon::Information:
            QMessageBox::information(parent, Caption(parent), message);
            break;
        case MessageIcon::Warning:
            QMessageBox::warning(parent, Caption(parent), message);
            break;
        case MessageIcon::Error:
            QMessageBox::critical(parent, Caption(parent), message);
            break;
    }
}

// Three buttons are compared against clickedButton: the generate button gives GenerateFromMib, the
// generic one UseGeneric, and Cancel or closing the box gives Cancel.
TemplateAnswer AskTemplateNotFound(QWidget* parent) {
    if (TemplateHook())
        return TemplateHook()();
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("IDD_TEMPLATE_NOT_FOUND"));
    box.setWindowTitle(Text(IDS_TEMPLATE_NOT_FOUND));
    box.setIcon(QMessageBox::Question);
    box.setText(Text(IDS_TEMPLATE_NOT_FOUND_TEXT));
    QPushButton* generate = box.addButton(Text(IDS_GENERATE_TEMPLATE_FROM_MIB), QMessageBox::AcceptRole);
    generate->setObjectName(QStringLiteral("IDC_TEMPLATE_GENERATE"));
    QPushButton* generic = box.addButton(Text(IDS_USE_GENERIC_TEMPLATE), QMessageBox::RejectRole);
    generic->setObjectName(QStringLiteral("IDC_TEMPLATE_GENERIC"));
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == generate)
        return TemplateAnswer::GenerateFromMib;
    if (box.clickedButton() == generic)
        return TemplateAnswer::UseGeneric;
    return TemplateAnswer::Cancel;
}

}  // namespace orvalis::editor::dialogs
