#pragma once
// Where the editor's password is kept: a small text file beside the editor program
// ("<program>.password"), written only by the helper vaultrite (and an installer), always
// whole (a new file renamed into place). It holds a header line and one value: the sentinel
// "X^^^^K^^^^^P" (no password) or a salted hash. No file means no password.

#include <string>

namespace orvalis::editor::password {

inline constexpr const char* kFileHeader =
    "# Kiteform password: a salted hash, or the sentinel for none. Written by vaultrite; do not edit.";

// The password file of the editor program at `programPath`.
std::string PasswordFileFor(const std::string& programPath);

struct StoredPassword {
    std::string value;  // the sentinel or a hash
    std::string error;  // set when the file cannot be trusted: the text to show
};
// The stored value; the sentinel when there is no file.
StoredPassword ReadPasswordFile(const std::string& path);

// Replaces the file with one holding `value` (the sentinel or a hash); the reason on failure,
// empty on success. The old file stays whole until the new one is complete.
std::string WritePasswordFile(const std::string& path, const std::string& value);

// Writes all of `data` to `fd`, going on after interruptions; false on a write error.
bool WriteWhole(int fd, const std::string& data);

// True when the value may be stored: the sentinel or a hash this system can check.
bool IsStorableValue(const std::string& value);

}  // namespace orvalis::editor::password
