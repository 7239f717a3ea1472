#pragma once
// The running editor as seen from other processes: the automation class SNMPExternal, which other
// programs create to open the auto discovery, and the editor's one-instance rule. Both are served
// over the platform's local-server calls for as long as a CEditorInstance lives.
//
// One instance: the editor also serves a private class (KiteformInstance, never registered) in the
// user's runtime folder; only one process can serve it, so a second start of the editor finds the
// first, asks it to come forward and ends.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace orvalis::editor::external {

// The editor's command line: a token "RegServer" or "UnregServer" after "-" or "/", in any case.
enum class StartAction { Run, RegServer, UnregServer };
StartAction ParseStartAction(const std::vector<std::string>& arguments);

// "RegServer" and "UnregServer": SNMPExternal (its ProgIDs, LocalServer32 = the editor program,
// Programmable, TypeLib), the type library KiteformLib and the AppID "Kiteform".
HRESULT RegisterEditorClasses(const std::string& programPath);
HRESULT UnregisterEditorClasses();
// For the program's start: the exit code when the command line asks to register or unregister
// (the program then ends at once), nullopt for a normal start.
std::optional<int> RunRegistrationCommand(const std::vector<std::string>& arguments);

// What the running editor does for the calls of other programs. Each is called on a thread of the
// local server, never on the user-interface thread: the editor posts the work to its window.
struct EditorHooks {
    // AutoDiscovery: the range is remembered already; the window runs "&Auto Discovery".
    std::function<void()> openDiscovery;
    // A second start of the editor: bring the window forward.
    std::function<void()> bringForward;
    // The caption of the dialog the user sees and the texts of its fields (one per line); empty
    // when only the main window shows.
    std::function<std::string()> describeDialog;
};

class CEditorInstance {
  public:
    enum class Outcome {
        Serving,          // this process is the editor; the classes are served
        OtherEditorRuns,  // another editor was asked to come forward: end this one
        Failed,           // the classes could not be served (no runtime folder): the editor runs alone
    };

    CEditorInstance() = default;
    // Stops serving: running calls are waited for.
    ~CEditorInstance();
    CEditorInstance(const CEditorInstance&) = delete;
    CEditorInstance& operator=(const CEditorInstance&) = delete;

    Outcome Start();
    // Until the hooks are set (the main window exists), an AutoDiscovery call is kept and run once
    // they are: an editor started for that call opens the dialog as soon as its window is up.
    void SetHooks(EditorHooks hooks);
    // Before the window goes.
    void ClearHooks();

  private:
    unsigned long m_instanceCookie = 0;
    unsigned long m_externalCookie = 0;
};

// For a second start and for tests: asks the running editor of this user to come forward; S_OK
// when it was reached.
HRESULT BringRunningEditorForward();
// For tests and scripts: what the running editor shows (see EditorHooks::describeDialog).
HRESULT DescribeRunningEditor(std::string* dialog);

}  // namespace orvalis::editor::external
