/*
 * Builds and runs the modal reminder shown before a network search, and reads and writes the
 * per-user registry value that turns it off. RunReminder reports whether the check box was ticked
 * when the dialog closed. ReminderWanted treats a missing key, a missing value or a stored 0 as
 * "show it". SuppressReminder stores 1. The header's RemindOnce uses all three: it shows the
 * reminder only when wanted, and writes the setting only when the show returns 1.
 */
#include "editor/discovery/ui/reminder_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/discovery/discovery_texts.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::discovery::ui {

namespace {

constexpr const char* kSettingsKey = "Software\\Quillon\\Kiteform\\Settings";
constexpr const char* kRemindValue = "adrRemind";

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

int RunReminder(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("dialog167");
    dialog.setWindowTitle(Q(text::kReminderCaption));
    auto* label = new QLabel(Q(text::kReminderText));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    auto* check = new QCheckBox(Q(text::kDontRemind));
    check->setObjectName("1134");
    auto* ok = new QPushButton("OK");
    ok->setObjectName("1112");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(check);
    layout->addLayout(buttons);
    // Fixed width of 360 with the height the word-wrapped text needs at that width.
    dialog.resize(360, dialog.sizeHint().height());
    dialog.exec();
    // The box is read after exec returns however the dialog was closed, so ticking it and then
    // closing by Escape or the title bar still counts as "don't remind".
    return check->isChecked() ? 1 : 0;
}

bool ReminderWanted() {
    // Any nonzero stored value suppresses the reminder.
    if (auto key = orvalis::registry::Key::Open(HKEY_CURRENT_USER, kSettingsKey))
        if (auto value = key->GetDword(kRemindValue))
            return *value == 0;
    return true;
}

void SuppressReminder() {
    // Create rather than Open, so a user with no settings key yet gets one.
    if (auto key = orvalis::registry::Key::Create(HKEY_CURRENT_USER, kSettingsKey))
        key->SetDword(kRemindValue, 1);
}

}  // namespace orvalis::editor::discovery::ui
