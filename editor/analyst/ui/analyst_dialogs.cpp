/*
 * Defines the dialogs that RunTagProperties opens for a bandwidth-utilisation tag, and the
 * message-box prompts used while those settings are applied. The two port dialogs only show texts
 * built from the tag. The two switch dialogs validate their fields in accept() and keep the dialog
 * open while any check refuses a value. When the user accepts, the new values are written into the
 * container's tags under a wait cursor. RunTagProperties returns 1 only when settings were
 * applied.
 */
#include "editor/analyst/ui/analyst_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/analyst/settings.h"
#include "editor/analyst/texts.h"
#include "editor/dialogs/ui/message_box.h"
#include "editor/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::analyst::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Word wrap lets long texts fold within the dialog's minimum width instead of widening the dialog.
QLabel* Wrapped(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(Q(text), parent);
    label->setWordWrap(true);
    return label;
}

// Starts from the label's own font, so only the weight changes and the size and family follow the
// style.
QLabel* Heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The objectName lets the field be looked up by name, independent of its position in the layout.
QLineEdit* Edit(const char* objectName, const QString& value, QWidget* parent) {
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

// After the message, the refused field gets the focus with its text selected, so the user can type
// over it at once; a null edit only shows the message.
void Refuse(QWidget* parent, QLineEdit* edit, const std::string& text, dialogs::MessageIcon icon) {
    dialogs::ShowMessage(parent, icon, text);
    if (edit) {
        edit->setFocus();
        edit->selectAll();
    }
}

// Holds a wait cursor while the settings are written into every tag.
class WaitCursor {
  public:
    // The constructor pushes the override cursor and the destructor pops it. The cursor is
    // therefore restored when the scope ends, even if applying the settings throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The two informational dialogs: texts and a "Close" button.
class InfoDialog : public QDialog {
  public:
    // Adds one wrapped label per string, in the order given, then a Close button. Close emits
    // rejected, so exec() always returns Rejected.
    InfoDialog(QWidget* parent, const char* objectName, const char* caption,
               const std::vector<std::string>& lines)
        : QDialog(parent) {
        setObjectName(QString::fromLatin1(objectName));
        setWindowTitle(QString::fromUtf8(caption));
        auto* layout = new QVBoxLayout(this);
        for (const std::string& line : lines)
            layout->addWidget(Wrapped(line, this));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        setMinimumWidth(420);
    }
};

class PortBWUtilPercentDialog : public InfoDialog {
  public:
    PortBWUtilPercentDialog(QWidget* parent, const PercentInfo& info)
        : InfoDialog(parent, "PortBWUtilPercentDialog", texts::kPercentCaption,
                     {info.Text(), texts::kPercentNote}) {}
};

class CPortStatusDlg : public InfoDialog {
  public:
    CPortStatusDlg(QWidget* parent, const StatusInfo& info)
        : InfoDialog(
              parent, "CPortStatusDlg", texts::kStatusCaption,
              {info.Text(), info.GreenText(), info.YellowText(), texts::kStatusRed, texts::kStatusNote}) {}
};

class CSwitchUtilization : public QDialog {
  public:
    CSwitchUtilization(QWidget* parent, int points) : QDialog(parent) {
        setObjectName(QStringLiteral("CSwitchUtilization"));
        setWindowTitle(QString::fromUtf8(texts::kSwitchUtilizationCaption));
        auto* layout = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        m_points = Edit("IDC_POINTS", QString::number(points), this);
        form->addRow(tr("Moving-average points:"), m_points);
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    // Meaningful only after exec() has returned Accepted; before that it is 0.
    int Points() const { return m_value; }

    void accept() override {
        // CheckPoints returns a message when the text is refused. In that case the dialog stays
        // open and accept() is not passed on.
        if (auto refused = CheckPoints(m_points->text().toStdString(), &m_value)) {
            Refuse(this, m_points, *refused, dialogs::MessageIcon::Warning);
            return;
        }
        QDialog::accept();
    }

  private:
    QLineEdit* m_points = nullptr;
    int m_value = 0;
};

class CSwitchStatusDlg : public QDialog {
  public:
    CSwitchStatusDlg(QWidget* parent, const SwitchSettings& s) : QDialog(parent) {
        setObjectName(QStringLiteral("CSwitchStatusDlg"));
        setWindowTitle(QString::fromUtf8(texts::kSwitchStatusCaption));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Heading(texts::kPortStatusHeading, this));
        auto* port = new QFormLayout;
        m_green = Edit("IDC_GREEN", QString::number(s.green), this);
        m_yellow = Edit("IDC_YELLOW", QString::number(s.yellow), this);
        m_points = Edit("IDC_POINTS", QString::number(s.points), this);
        port->addRow(tr("Green (0) up to, in %:"), m_green);
        port->addRow(tr("Yellow (1) up to, in %:"), m_yellow);
        port->addRow(tr("Moving-average points:"), m_points);
        layout->addLayout(port);
        layout->addWidget(Heading(texts::kSwitchStatusHeading, this));
        auto* sw = new QFormLayout;
        m_exclusion = Edit("IDC_EXCLUSION", Q(s.exclusion), this);
        sw->addRow(tr("Ports left out:"), m_exclusion);
        sw->addRow(QString(), new QLabel(QString::fromUtf8(texts::kExclusionExample), this));
        layout->addLayout(sw);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        setMinimumWidth(380);
    }
    const SwitchSettings& Settings() const { return m_settings; }

    // Fields are checked in order: green, yellow, points, then green against yellow, then the
    // exclusion text. The first refusal focuses its field and stops. The order check runs only
    // after both thresholds have parsed, and it focuses Green with an error icon.
    void accept() override {
        SwitchSettings s;
        if (auto refused = CheckThreshold(m_green->text().toStdString(), &s.green))
            return Refuse(this, m_green, *refused, dialogs::MessageIcon::Warning);
        if (auto refused = CheckThreshold(m_yellow->text().toStdString(), &s.yellow))
            return Refuse(this, m_yellow, *refused, dialogs::MessageIcon::Warning);
        if (auto refused = CheckPoints(m_points->text().toStdString(), &s.points))
            return Refuse(this, m_points, *refused, dialogs::MessageIcon::Warning);
        if (auto refused = CheckThresholdOrder(s.green, s.yellow))
            return Refuse(this, m_green, *refused, dialogs::MessageIcon::Error);
        s.exclusion = m_exclusion->text().toStdString();
        // "*/" would end the equation's comment and break the switch status equation.
        if (auto refused = CheckExclusionText(s.exclusion))
            return Refuse(this, m_exclusion, *refused, dialogs::MessageIcon::Warning);
        // m_settings is replaced only when every check has passed, so Settings() never holds a
        // partly validated set.
        m_settings = s;
        QDialog::accept();
    }

  private:
    QLineEdit* m_green = nullptr;
    QLineEdit* m_yellow = nullptr;
    QLineEdit* m_points = nullptr;
    QLineEdit* m_exclusion = nullptr;
    SwitchSettings m_settings;
};

}  // namespace

Prompts WidgetPrompts(QWidget* parent) {
    // Error and Warning map to the same icons; any other Icon shows as Information.
    return {[parent](Icon icon, const std::string& text) {
                dialogs::ShowMessage(parent,
                                     icon == Icon::Error     ? dialogs::MessageIcon::Error
                                     : icon == Icon::Warning ? dialogs::MessageIcon::Warning
                                                             : dialogs::MessageIcon::Information,
                                     text);
            },
            [parent](const std::string& text) {
                // The question uses the parent window's title, or an empty title when there is no
                // parent. OK is the default button, and any answer other than OK, including
                // closing the box, returns false.
                return QMessageBox::question(parent, parent ? parent->window()->windowTitle() : QString(),
                                             Q(text), QMessageBox::Ok | QMessageBox::Cancel,
                                             QMessageBox::Ok) == QMessageBox::Ok;
            }};
}

int RunTagProperties(QWidget* parent, IDevice* container, IQueryItem* tag, const Prompts& prompts) {
    // Chooses the dialog by the tag's Type. Tags of any other type open no dialog and return 0.
    switch (GetLong(tag, &IQueryItem::get_Type)) {
        case PT_BU_PERCENT: {
            PortBWUtilPercentDialog dialog(parent, ReadPercentInfo(tag));
            dialog.exec();
            return 0;
        }
        case PT_BU_STATUS: {
            CPortStatusDlg dialog(parent, ReadStatusInfo(tag));
            dialog.exec();
            return 0;
        }
        case PT_SWITCH_PERCENT: {
            // The field starts from the points currently kept in the switch settings read from the
            // container.
            CSwitchUtilization dialog(parent, ReadSwitchSettings(container, tag).points);
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            // The wait cursor is created only after the dialog closes, so it shows while the
            // points are written into the tags. It is released when the case's scope ends.
            WaitCursor wait;
            ApplyPoints(container, dialog.Points());
            return 1;
        }
        case PT_SWITCH_STATUS: {
            CSwitchStatusDlg dialog(parent, ReadSwitchSettings(container, tag));
            if (dialog.exec() != QDialog::Accepted)
                return 0;
            WaitCursor wait;
            // The prompts let rebuilding the switch status equation report problems and ask
            // questions while the wait cursor is still shown.
            ApplySwitchStatus(container, tag, dialog.Settings(), prompts);
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace orvalis::editor::analyst::ui
