/*
 * Holds the editor's password for one run as two values, the one read at start-up and the current
 * one, each the sentinel or a hash, and applies the start-up check and the change dialog's rules
 * to them. Reset loads both values. The dialog calls CheckChange to validate the fields, then
 * SetCurrent to turn the accepted text into the new current value. At exit, Changed decides
 * whether RunExitStep spawns the helper beside the editor and writes the current value to its
 * standard input; the helper's argument carries only the editor path, and EditorPathFromArgument
 * reads it back.
 */
#include "editor/password/editor_password.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "editor/password/password_file.h"
#include "editor/password/password_hash.h"
#include "editor/password/password_texts.h"

// Handed to posix_spawn so the helper runs with the editor's own environment.
extern char** environ;

namespace orvalis::editor::password {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelperName = "vaultrite";

// The sentinel is compared as plain text because it is not a hash. Any other stored value goes to
// VerifyPassword, which rehashes the typed text under the stored setting.
bool Matches(const std::string& stored, const std::string& typed) {
    if (stored == texts::kSentinel)
        return typed == texts::kSentinel;
    return VerifyPassword(typed, stored);
}

// Strips leading and trailing whitespace; the unsigned char cast keeps isspace defined for bytes
// above 127. Example: " \t beta " gives "beta", and text that is all whitespace gives "", which
// CheckChange refuses.
std::string Trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

std::string NotChanged(const std::string& why) {
    return std::string(texts::kPasswordNotChanged) + "\n\n" + why;
}

// The buffer is the pattern's length plus both arguments plus 64 bytes; each %s is replaced by no
// more than its argument, so the result fits. Patterns with a single %s ignore `b`.
std::string Printf(const char* pattern, const std::string& a, const std::string& b = {}) {
    std::vector<char> text(std::strlen(pattern) + a.size() + b.size() + 64);
    std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
    return text.data();
}

}  // namespace

// Both values are equal afterwards, so Changed stays false until SetCurrent stores something else.
void CEditorPassword::Reset(const std::string& stored) {
    m_startup = stored;
    m_current = stored;
}

bool CEditorPassword::Locked() const {
    return m_startup != texts::kSentinel;
}

bool CEditorPassword::CheckStartup(const std::string& typed) const {
    return Matches(m_startup, typed);
}

bool CEditorPassword::MatchesCurrent(const std::string& typed) const {
    return Matches(m_current, typed);
}

// The order matters: the sentinel text means no password; the start-up password comes next; only
// then is a new hash made.
bool CEditorPassword::SetCurrent(const std::string& newPassword, std::string* error) {
    if (newPassword == texts::kSentinel) {
        m_current = texts::kSentinel;
        return true;
    }
    // The start-up hash is reused because a fresh hash of the same password carries a new salt,
    // and Changed would then report a change that isn't one.
    if (m_startup != texts::kSentinel && VerifyPassword(newPassword, m_startup)) {
        m_current = m_startup;
        return true;
    }
    std::string why;
    std::string hash = HashPassword(newPassword, &why);
    // An empty hash means libcrypt failed, and m_current keeps its old value.
    if (hash.empty()) {
        if (error)
            *error = Printf(texts::kHashFailed, why);
        return false;
    }
    m_current = std::move(hash);
    return true;
}

CEditorPassword& ApplicationPassword() {
    // Built once on first use and starts with no password; the application is expected to Reset it
    // from the stored file.
    static CEditorPassword password = [] {
        CEditorPassword p;
        p.Reset(texts::kSentinel);
        return p;
    }();
    return password;
}

std::string InitialOldPassword(const CEditorPassword& password) {
    // Once this run has set a password, the old-password field starts empty and must be typed.
    return password.CurrentValue() == texts::kSentinel ? texts::kSentinel : "";
}

// Checked in order: the old password, even for removal; then removal; then the trimmed new text
// must not be empty; then the untrimmed confirmation must equal the trimmed new text. Example: new
// "  beta  " with confirmation "beta" is accepted, and the same text in both fields is refused.
ChangeCheck CheckChange(const CEditorPassword& password, const ChangeRequest& request) {
    ChangeCheck check;
    if (!password.MatchesCurrent(request.oldPassword)) {
        check.message = texts::kIncorrectOldPassword;
        return check;
    }
    if (request.remove) {
        check.newPassword = texts::kSentinel;
        return check;
    }
    check.newPassword = Trimmed(request.newPassword);
    if (check.newPassword.empty()) {
        check.message = texts::kPasswordEmpty;
        return check;
    }
    if (request.confirmation != check.newPassword) {
        // The refused new text is overwritten so no clear password stays in the result.
        Wipe(check.newPassword);
        check.message = texts::kPasswordConfirmation;
    }
    return check;
}

// For "/opt/x/kiteform" the program is "/opt/x/vaultrite". Without a slash it is the bare name,
// and posix_spawn, which does not search PATH, resolves it from the working directory.
HelperCommand HelperFor(const std::string& editorPath) {
    HelperCommand command;
    const auto slash = editorPath.rfind('/');
    command.program =
        slash == std::string::npos ? kHelperName : editorPath.substr(0, slash + 1) + kHelperName;
    command.argument = "Code%" + editorPath + "%" + std::to_string(texts::kPasswordStringId) + "%%";
    return command;
}

std::string EditorPathFromArgument(const std::string& argument) {
    const std::string head = "Code%";
    const std::string tail = "%" + std::to_string(texts::kPasswordStringId) + "%%";
    // The argument must be strictly longer than head plus tail, so an empty path ("Code%%61215%%")
    // is refused. Only the two ends are matched, so a path may itself contain '%'.
    if (argument.size() <= head.size() + tail.size() || argument.compare(0, head.size(), head) != 0 ||
        argument.compare(argument.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return argument.substr(head.size(), argument.size() - head.size() - tail.size());
}

// Checks the folder first, then starts the helper and writes the value. Any failure before the
// spawn leaves the file untouched.
ExitResult RunExitStep(const CEditorPassword& password, const std::string& editorPath) {
    ExitResult result;
    if (!password.Changed())
        return result;
    result.outcome = ExitResult::Outcome::Failed;

    // The helper replaces the file by renaming a new one into its folder: without the right to
    // do so the change would be lost after the editor ended, unseen.
    const fs::path file = PasswordFileFor(editorPath);
    // An editor path without a folder refers to the working directory.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (::access(folder.c_str(), W_OK) != 0) {
        result.message = NotChanged(Printf(texts::kFolderNotWritable, file.string()));
        return result;
    }

    const HelperCommand command = HelperFor(editorPath);
    int pipeFds[2];
    // With O_CLOEXEC neither end reaches the child except the read end that adddup2 puts on
    // descriptor 0. A duplicate made by dup2 has no close-on-exec flag, so the child keeps it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.message = NotChanged(Printf(texts::kHelperMissing, command.program, std::strerror(errno)));
        return result;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    // Copies because argv needs non-const char pointers.
    std::string program = command.program, argument = command.argument;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    // posix_spawn returns its error instead of setting errno.
    if (error != 0) {
        ::close(pipeFds[1]);
        result.message = NotChanged(Printf(texts::kHelperMissing, command.program, std::strerror(error)));
        return result;
    }
    // A line of at most a few hundred bytes: the pipe takes it whole, whatever the helper does.
    WriteWhole(pipeFds[1], password.CurrentValue() + "\n");
    ::close(pipeFds[1]);
    // The editor does not wait for the helper; the pid lets a caller such as the tests wait for
    // it.
    result.outcome = ExitResult::Outcome::HelperStarted;
    result.helper = pid;
    return result;
}

// Uses Linux's /proc link. readlink does not add a terminating NUL, so one byte is kept free for
// it. A failure gives an empty path.
std::string OwnProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return path;
}

}  // namespace orvalis::editor::password
