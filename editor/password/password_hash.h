#pragma once
// Salted, slow password hashes (yescrypt, through the system's libcrypt): a password is never
// kept, only its hash, and a typed password is checked by hashing it with the stored setting.

#include <string>
#include <string_view>

namespace orvalis::editor::password {

// A new hash of `clear` with a fresh random salt; empty when the system could not make one
// (`error` then says why).
std::string HashPassword(std::string_view clear, std::string* error = nullptr);

// True when `clear` hashes to `hash` under the hash's own setting.
bool VerifyPassword(std::string_view clear, const std::string& hash);

// True when `text` is a hash this system can check (a known method with a sound setting).
bool IsPasswordHash(const std::string& text);

// Overwrites the characters of a text that held a password before it goes.
void Wipe(std::string& text);

}  // namespace orvalis::editor::password
