#pragma once
// The editor's password while it runs: the value stored at start-up and the current value
// (what this run has set), each the sentinel or a salted hash, never the password itself. The
// start-up check, the change dialog's rules, and the exit step that hands a changed value to
// the helper vaultrite, which stores it once the editor has ended.

#include <sys/types.h>

#include <string>

namespace orvalis::editor::password {

class CEditorPassword {
  public:
    // Both values from the store (the sentinel or a hash).
    void Reset(const std::string& stored);

    const std::string& StartupValue() const { return m_startup; }
    const std::string& CurrentValue() const { return m_current; }
    // A password was stored at start-up: the editor asks for it.
    bool Locked() const;
    // The typed text is the start-up password.
    bool CheckStartup(const std::string& typed) const;
    // The typed text is the current password (the sentinel text when none is set).
    bool MatchesCurrent(const std::string& typed) const;
    // The new current password: the sentinel text (none) or a password to hash. Setting the
    // start-up password again gives back the start-up value, so that nothing changes at exit.
    // False (with `error`) when no hash could be made; the current value then stays.
    bool SetCurrent(const std::string& newPassword, std::string* error = nullptr);
    // This run's value differs from the stored one.
    bool Changed() const { return m_current != m_startup; }

  private:
    std::string m_startup;
    std::string m_current;
};

// The password of the running editor (its application object's part).
CEditorPassword& ApplicationPassword();

// What the "Old Password:" field shows when the change dialog opens: the sentinel when no
// password is set, so that a user without one types no old one.
std::string InitialOldPassword(const CEditorPassword& password);

struct ChangeRequest {
    std::string oldPassword;
    std::string newPassword;
    std::string confirmation;
    bool remove = false;
};
struct ChangeCheck {
    const char* message = nullptr;  // the text to show (the dialog stays open); null when accepted
    std::string newPassword;        // the sentinel or the trimmed new password
};
// The rules of the change dialog's OK, in order.
ChangeCheck CheckChange(const CEditorPassword& password, const ChangeRequest& request);

// The helper's command: its program beside the editor, and its one argument
// "Code%<editor path>%61215%%" (the value travels through its standard input, never here).
struct HelperCommand {
    std::string program;
    std::string argument;
};
HelperCommand HelperFor(const std::string& editorPath);
// The editor path named in a helper argument; empty when the text is not such an argument.
std::string EditorPathFromArgument(const std::string& argument);

struct ExitResult {
    enum class Outcome { NothingToDo, HelperStarted, Failed } outcome = Outcome::NothingToDo;
    pid_t helper = -1;
    std::string message;  // for Failed: the text to show
};
// At exit: when the current value differs from the stored one, start the helper and hand it
// the value; the editor then ends at once. A helper that cannot be started, or a password
// file this user may not replace, gives Failed with the message to show.
ExitResult RunExitStep(const CEditorPassword& password, const std::string& editorPath);

// The full path of the running program.
std::string OwnProgramPath();

}  // namespace orvalis::editor::password
