#pragma once
// "Search Network" (CNetWorkSearchDlg, dialog 155): the range, community and time-out of a search,
// the devices it found (list 1071) and the configuration's devices (list 1072). Begin checks the
// fields and runs the search in the OPC server off the user-interface thread, with its progress
// and Stop in a small window; a double click on a found device opens the device dialog for it.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/discovery/discovery_list.h"
#include "editor/discovery/search_fields.h"
#include "editor/discovery/server_search.h"
#include "editor/discovery/template_index.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace orvalis::editor::discovery::ui {

class CSearchProgressDialog;

// An IPv4 address control: four fields of 0 to 255. Blank when every field is empty.
class CIpAddressEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Text)
  public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);
    std::optional<Ipv4> Address() const;
    void SetAddress(const Ipv4& address);
    QString Text() const;
    QLineEdit* Field(int i) const { return m_fields[i]; }

  signals:
    void fieldChanged();

  private:
    QLineEdit* m_fields[4] = {};
};

struct SearchDialogContext {
    // The server's control interface; null when the editor could not reach the server.
    IServerInterface* server = nullptr;
    // The second connection for progress and Stop (by default a new object of the server).
    std::function<ComPtr<IServerSearchProgress>()> connectProgress = ConnectSearchProgress;
    std::string templateFolder;
    // The configuration's devices.
    CDiscoveryList list;
    // Opens the device dialog for a found device; the created device's address and name, or nothing.
    std::function<std::optional<std::pair<std::string, std::string>>(const NewDeviceRequest&)> createDevice;
    // Message boxes (tests catch them here).
    std::function<void(const std::string&)> tell;
    // The reminder; returns 1 when "Don't remind me again" was ticked.
    std::function<int()> remind;
};

class CNetWorkSearchDlg : public QDialog {
    Q_OBJECT
  public:
    CNetWorkSearchDlg(QWidget* parent, SearchDialogContext context);
    ~CNetWorkSearchDlg() override;

    // Puts the remembered range into the address controls (also when AutoDiscovery asks again
    // while the dialog is open).
    void ShowRemembered();
    bool Searching() const { return m_search != nullptr; }

    CIpAddressEdit* StartEdit() const { return m_start; }
    CIpAddressEdit* EndEdit() const { return m_end; }
    QLineEdit* CommunityEdit() const { return m_community; }
    QLineEdit* TimeOutEdit() const { return m_timeOut; }
    QPushButton* BeginButton() const { return m_begin; }
    QTableWidget* Discovered() const { return m_discovered; }
    QTableWidget* Current() const { return m_current; }
    CSearchProgressDialog* Progress() const { return m_progress; }
    const CTemplateIndex& Templates() const { return m_templates; }

    // The dialog open now, if any.
    static CNetWorkSearchDlg* Open();

  protected:
    void reject() override;

  private:
    void Begin();
    void SearchStep();
    void SearchEnded();
    void CreateFromRow();
    void StartChanged();
    void FillDiscovered();
    void FillCurrent();
    void Tell(const std::string& text);

    SearchDialogContext m_context;
    CTemplateIndex m_templates;
    CIpAddressEdit* m_start = nullptr;
    CIpAddressEdit* m_end = nullptr;
    QLineEdit* m_community = nullptr;
    QLineEdit* m_timeOut = nullptr;
    QPushButton* m_begin = nullptr;
    QTableWidget* m_discovered = nullptr;
    QTableWidget* m_current = nullptr;
    std::unique_ptr<CServerSearch> m_search;
    // Ended searches whose progress thread still finishes (joined when done, at the latest when
    // the dialog goes), so that the window never waits for it.
    std::vector<std::unique_ptr<CServerSearch>> m_ended;
    std::string m_searchCommunity;
    CSearchProgressDialog* m_progress = nullptr;
    QTimer* m_poll = nullptr;
};

// What the editor's "&Auto Discovery" and "Auto Detect" run: the dialog, modal. When it is open
// already (AutoDiscovery asked again), it shows the remembered range and comes forward instead.
void RunSearchNetwork(QWidget* parent, SearchDialogContext context);

}  // namespace orvalis::editor::discovery::ui
