#pragma once
// The viewer's dialogs. Each takes what it shows and hands back what the user chose; the checks
// behind OK live in the UI-free library (viewer_logic.h, write_logic.h).

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "viewer/viewer_logic.h"
#include "viewer/viewer_settings.h"
#include "viewer/write_logic.h"

class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace orvalis::viewer::ui {

// How dialogs and the window show a message (a message box; tests capture instead).
using MessageShow = std::function<void(QWidget* parent, const std::string& text)>;
void ShowMessageBox(QWidget* parent, const std::string& text);

// "OPC Server Location" (134).
class ServerLocationDialog : public QDialog {
    Q_OBJECT
  public:
    ServerLocationDialog(const std::string& current, MessageShow show, QWidget* parent = nullptr);
    LocationChoice Choice() const;
    QRadioButton* LocalButton() const { return m_local; }
    QRadioButton* RemoteButton() const { return m_remote; }
    QLineEdit* NameEdit() const { return m_name; }
    void accept() override;

  private:
    void Sync();
    MessageShow m_show;
    QRadioButton* m_local;
    QRadioButton* m_remote;
    QLineEdit* m_name;
    QString m_remoteText;
};

// "Device Update Rate" (132).
class UpdateRateDialog : public QDialog {
    Q_OBJECT
  public:
    UpdateRateDialog(std::uint32_t current, QWidget* parent = nullptr);
    std::uint32_t Rate() const;
    QLineEdit* RateEdit() const { return m_rate; }

  private:
    QLineEdit* m_rate;
};

// "Sync Poll Options" (130).
class PollOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    PollOptionsDialog(ReadSource current, QWidget* parent = nullptr);
    ReadSource Source() const;

  private:
    QRadioButton* m_device;
    QRadioButton* m_cache;
};

// "Write Value" (131): OK converts the text to the item's type; "Invalid Data Value" keeps it open.
class WriteValueDialog : public QDialog {
    Q_OBJECT
  public:
    WriteValueDialog(const std::string& id, VARTYPE vt, const std::string& current, MessageShow show,
                     QWidget* parent = nullptr);
    QLineEdit* ValueEdit() const { return m_value; }
    const Variant& Value() const { return m_converted; }
    void accept() override;

  private:
    MessageShow m_show;
    VARTYPE m_vt;
    QLineEdit* m_value;
    Variant m_converted;
};

// "Write To Selected" (140).
class WriteToSelectedDialog : public QDialog {
    Q_OBJECT
  public:
    WriteToSelectedDialog(std::vector<BulkWriteLine> lines, MessageShow show, QWidget* parent = nullptr);
    const std::vector<BulkWriteLine>& Lines() const { return m_lines; }
    QLineEdit* ValueEdit() const { return m_value; }
    QTreeWidget* List() const { return m_list; }
    // "Apply": the edit text for the first selected line.
    void Apply();

  private:
    void Fill();
    MessageShow m_show;
    std::vector<BulkWriteLine> m_lines;
    QTreeWidget* m_list;
    QLineEdit* m_value;
};

// "Add Tag" (138).
class AddTagDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AddTagDialog(QWidget* parent = nullptr);
    std::string Name() const;
    QLineEdit* NameEdit() const { return m_name; }

  private:
    QLineEdit* m_name;
};

}  // namespace orvalis::viewer::ui
