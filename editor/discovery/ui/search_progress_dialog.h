#pragma once
// "Auto Discovery": the progress of the search that runs in the OPC server, shown in the editor
// while the server works: its status and the address it is at, and Stop, which the server's search
// obeys at its next step.

#include <QDialog>

class QLabel;
class QPushButton;

namespace orvalis::editor::discovery::ui {

class CSearchProgressDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CSearchProgressDialog(QWidget* parent);

    void Show(const QString& status, const QString& address);
    QPushButton* StopButton() const { return m_stop; }

    void reject() override;  // Escape and the window's close box press Stop

  signals:
    void stopPressed();

  private:
    QLabel* m_status = nullptr;
    QLabel* m_address = nullptr;
    QPushButton* m_stop = nullptr;
};

}  // namespace orvalis::editor::discovery::ui
