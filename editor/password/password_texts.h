#pragma once
// The editor password's texts, as the user sees them, with their string table numbers.

namespace orvalis::editor::password::texts {

// The value that means "no password is set".
inline constexpr const char* kSentinel = "X^^^^K^^^^^P";
// Where the stored password is known by number (the helper's argument names it).
inline constexpr int kPasswordStringId = 61215;

inline constexpr int IDS_INCORRECT_PASSWORD = 32859;
inline constexpr int IDS_INCORRECT_OLD_PASSWORD = 32795;
inline constexpr int IDS_PASSWORD_EMPTY = 32796;
inline constexpr int IDS_PASSWORD_CONFIRMATION = 32797;
inline constexpr int IDS_PASSWORD_NOT_CHANGED = 32860;

inline constexpr const char* kIncorrectPassword = "Incorrect Password!";
inline constexpr const char* kIncorrectOldPassword = "Incorrect Old Password!";
inline constexpr const char* kPasswordEmpty = "Password cannot be empty";
inline constexpr const char* kPasswordConfirmation = "Password Confirmation Error";
inline constexpr const char* kPasswordNotChanged = "ERROR! Could not change the Password!";

// Why a change could not be kept, after kPasswordNotChanged.
inline constexpr const char* kHelperMissing = "The helper program %s could not be started: %s.";
inline constexpr const char* kFolderNotWritable =
    "The password is kept in %s, and this user may not write there; start the editor as the user who "
    "installed it (or as root) to change the password.";
inline constexpr const char* kHashFailed = "The password could not be hashed: %s.";

// A password file the editor cannot trust: it does not start unlocked.
inline constexpr const char* kDamagedFile =
    "The editor's password file %s %s.\n\nThe editor does not start without its password check. Restore the "
    "file from a backup, or have whoever installed the editor reinstall it.";
inline constexpr const char* kUnreadable = "cannot be read (%s)";
inline constexpr const char* kForeign = "is not a Kiteform password file";
inline constexpr const char* kDamaged = "is damaged: it holds no valid password hash";

// The command that changes the password, as the main window offers it.
inline constexpr int ID_SET_PASSWORD = 32794;
inline constexpr const char* kSetPasswordCommand = "Set Password for this program";
inline constexpr const char* kSetPasswordTip = "Password";

// Dialogs.
inline constexpr const char* kPasswordCaption = "Password";
inline constexpr const char* kEnterPassword = "Please Enter the Password:";
inline constexpr const char* kChangeCaption = "Change Password";
inline constexpr const char* kChangeHeading = "Orvalis Password";
inline constexpr const char* kOldPassword = "Old Password:";
inline constexpr const char* kNewPassword = "New Password:";
inline constexpr const char* kConfirmPassword = "Confirm New Password:";
inline constexpr const char* kRemovePassword = "Remove Password";

}  // namespace orvalis::editor::password::texts
