/*
 * Validates a request to store the editor's password and then writes it. The single argument must
 * yield an editor path that names an existing regular file, and one line read from the input must
 * pass IsStorableValue. Only then is the password file derived from the editor path written. Each
 * refusal writes its reason to err and returns 1.
 */
#include "editor/password/vaultrite.h"

#include <filesystem>
#include <istream>
#include <ostream>

#include "editor/password/editor_password.h"
#include "editor/password/password_file.h"
#include "editor/password/password_hash.h"

namespace orvalis::editor::password {

namespace {

// A hash is a few hundred characters at most.
constexpr std::size_t kMaxValue = 1024;

}  // namespace

int RunVaultrite(const std::vector<std::string>& arguments, std::istream& in, std::ostream& err) {
    // back() is read only when there is an argument; an argument that gives no path leaves editor
    // empty, which is refused with the usage text.
    const std::string editor = arguments.empty() ? std::string() : EditorPathFromArgument(arguments.back());
    if (arguments.size() != 1 || editor.empty()) {
        err << "vaultrite: stores the Kiteform editor's password; the editor starts it when it ends.\n"
               "usage: vaultrite Code%<editor program>%61215%% < value\n";
        return 1;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(editor, ec)) {
        err << "vaultrite: " << editor << " is not the editor program; nothing was stored.\n";
        return 1;
    }
    std::string value;
    value.reserve(kMaxValue);
    char c;
    // Reading stops at a newline, at end of input, or once the value has grown to kMaxValue + 1
    // (1025) characters, and IsStorableValue then judges what was read.
    while (value.size() <= kMaxValue && in.get(c) && c != '\n')
        value += c;
    if (!IsStorableValue(value)) {
        Wipe(value);
        err << "vaultrite: the value given is neither a password hash nor the sentinel; nothing was "
               "stored.\n";
        return 1;
    }
    const std::string file = PasswordFileFor(editor);
    if (std::string failure = WritePasswordFile(file, value); !failure.empty()) {
        err << "vaultrite: the editor's password was not changed: " << failure << "\n";
        return 1;
    }
    return 0;
}

}  // namespace orvalis::editor::password
