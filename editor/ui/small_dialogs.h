#pragma once
// The editor's own small dialogs: "Filter tags", the modeless find, "Notifications" (the events
// count) and "Device Type" (which kind of device to create).

#include <QDialog>
#include <optional>
#include <string_view>

#include "editor/tag_filter.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace orvalis::editor::ui {

QString Q(std::string_view text);

class FilterDialog : public QDialog {
    Q_OBJECT
  public:
    FilterDialog(const TagFilter& current, QWidget* parent = nullptr);
    // After exec(): the filter chosen ("Cancel Filter" or an empty text give an inactive one).
    TagFilter Result() const;

  private:
    QLineEdit* m_text;
    QComboBox* m_mode;
    QCheckBox* m_matchCase;
    bool m_cancelFilter = false;
};

// Modeless; emits FindNext for each "Find Next" press.
class FindDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FindDialog(QWidget* parent = nullptr);
    QString Text() const;
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const;
    void SetText(const QString& text);
    // Puts the keyboard into the search text, all of it selected.
    void FocusText();
    void reject() override;

  signals:
    void FindNext();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* m_text;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QRadioButton* m_down;
};

// The events count: shows the current number, asks the new one.
std::optional<int> AskEventCount(QWidget* parent, int current);

enum class DeviceKind { Managed, Unmanaged };
std::optional<DeviceKind> AskDeviceType(QWidget* parent);

}  // namespace orvalis::editor::ui
