// The editor password without widgets: hashes, the password file, every rule and edge case of
// the start-up check and the change dialog, and the exit step with the helper run for real.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "editor/password/editor_password.h"
#include "editor/password/password_file.h"
#include "editor/password/password_hash.h"
#include "editor/password/password_texts.h"
#include "platform/testing/temp_hives.h"

namespace fs = std::filesystem;

namespace orvalis::editor::password::test {
namespace {

// Written out as text so the tests check the value itself.
constexpr const char* kSentinel = "X^^^^K^^^^^P";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a password as it stands right after start-up with `stored` read from the file.
CEditorPassword WithStored(const std::string& stored) {
    CEditorPassword p;
    p.Reset(stored);
    return p;
}

ChangeRequest Change(std::string oldPassword, std::string newPassword, std::string confirmation,
                     bool remove = false) {
    return ChangeRequest{std::move(oldPassword), std::move(newPassword), std::move(confirmation), remove};
}

// Applies a change as the dialog's OK does; the message when it was refused.
std::string Apply(CEditorPassword& p, const ChangeRequest& r) {
    // Mirrors the dialog: a message means refused, otherwise the accepted value goes to
    // SetCurrent.
    ChangeCheck check = CheckChange(p, r);
    if (check.message)
        return check.message;
    EXPECT_TRUE(p.SetCurrent(check.newPassword));
    return "";
}

class PasswordTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary folder for password files.
    orvalis::testing::TempHives dir{"password-test"};
};

TEST(PasswordHash, SaltedSlowHashesThatOnlyTheRightPasswordMatches) {
    const std::string a = HashPassword("Secret 1");
    const std::string b = HashPassword("Secret 1");
    // "$y$" at the start marks yescrypt.
    EXPECT_EQ(a.rfind("$y$", 0), 0u) << a;
    // Two hashes of the same text differ because each gets a fresh salt, yet both verify.
    EXPECT_NE(a, b);  // a fresh salt each time
    EXPECT_EQ(a.find("Secret"), std::string::npos);
    EXPECT_TRUE(VerifyPassword("Secret 1", a));
    EXPECT_TRUE(VerifyPassword("Secret 1", b));
    // Case, a trailing space, a prefix and empty text all fail.
    for (const char* wrong : {"secret 1", "Secret 1 ", "Secret", ""})
        EXPECT_FALSE(VerifyPassword(wrong, a)) << wrong;
    EXPECT_TRUE(IsPasswordHash(a));
    // Refused: the sentinel, clear text, the method prefix alone, an unknown method, a hash
    // followed by another line, and empty text.
    for (const std::string& bad : {std::string(kSentinel), std::string("Secret 1"), std::string("$y$"),
                                   std::string("$zz$abc$def"), a + "\nmore", std::string()})
        EXPECT_FALSE(IsPasswordHash(bad)) << bad;
    // VerifyPassword refuses any stored value that does not start with '$', so the sentinel never
    // verifies as a hash.
    EXPECT_FALSE(VerifyPassword(kSentinel, kSentinel));
}

TEST_F(PasswordTest, TheFileHoldsTheHashOrTheSentinelAndNoFileMeansNoPassword) {
    const std::string file = (dir.Dir() / "kiteform.password").string();
    // No file yet: the sentinel with no error.
    EXPECT_EQ(ReadPasswordFile(file).value, kSentinel);
    EXPECT_EQ(ReadPasswordFile(file).error, "");

    const std::string hash = HashPassword("open sesame");
    ASSERT_EQ(WritePasswordFile(file, hash), "");
    EXPECT_EQ(ReadPasswordFile(file).value, hash);
    EXPECT_EQ(ReadFile(file), std::string(kFileHeader) + "\n" + hash + "\n");
    EXPECT_EQ(ReadFile(file).find("open sesame"), std::string::npos);
    // 0644 comes from fchmod, which the umask does not affect.
    EXPECT_EQ(
        fs::status(file).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Neither clear text nor anything else but a hash or the sentinel is written.
    EXPECT_NE(WritePasswordFile(file, "open sesame"), "");
    // The refused write left the earlier file whole.
    EXPECT_EQ(ReadPasswordFile(file).value, hash);
    ASSERT_EQ(WritePasswordFile(file, kSentinel), "");
    EXPECT_EQ(ReadPasswordFile(file).value, kSentinel);
    // Nothing of the writes is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 1);

    // A missing folder makes mkstemp fail, so an error text comes back.
    EXPECT_NE(WritePasswordFile((dir.Dir() / "missing" / "kiteform.password").string(), hash), "");
}

TEST_F(PasswordTest, ADamagedOrForeignFileIsRefusedWithItsReason) {
    const fs::path file = dir.Dir() / "kiteform.password";
    const std::string hash = HashPassword("pw");
    struct Case {
        std::string content;
        const char* why;
    };
    // In order: sentinel without header; empty file; header only, so the value is empty; clear
    // text; a hash cut to 20 characters, refused by IsPasswordHash's length check; two hashes; and
    // 5000 bytes, over the 4096 limit, so it is refused before the header is read.
    const Case cases[] = {
        {kSentinel + std::string("\n"), "is not a Kiteform password file"},
        {"", "is not a Kiteform password file"},
        {std::string(kFileHeader) + "\n", "is damaged: it holds no valid password hash"},
        {std::string(kFileHeader) + "\nopen sesame\n", "is damaged: it holds no valid password hash"},
        {std::string(kFileHeader) + "\n" + hash.substr(0, 20) + "\n",
         "is damaged: it holds no valid password hash"},
        {std::string(kFileHeader) + "\n" + hash + "\n" + hash + "\n",
         "is damaged: it holds no valid password hash"},
        {std::string(kFileHeader) + "\n" + std::string(5000, 'x'), "is not a Kiteform password file"},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        const StoredPassword stored = ReadPasswordFile(file.string());
        EXPECT_EQ(stored.value, "") << c.content;
        // Each error starts with the path and its reason, then the fixed advice.
        EXPECT_EQ(stored.error.rfind("The editor's password file " + file.string() + " " + c.why + ".", 0),
                  0u)
            << stored.error;
        EXPECT_NE(stored.error.find("does not start without its password check"), std::string::npos);
    }
    fs::remove(file);
    // A directory at the file's path is not a regular file and is refused as foreign.
    fs::create_directory(file);
    EXPECT_NE(ReadPasswordFile(file.string()).error.find("is not a Kiteform password file"),
              std::string::npos);
}

TEST(PasswordRules, WithoutAPasswordTheOldFieldIsFilledAndANewOneIsSet) {
    CEditorPassword p = WithStored(kSentinel);
    EXPECT_FALSE(p.Locked());
    EXPECT_EQ(InitialOldPassword(p), kSentinel);
    // With no password the old field already holds the sentinel, so the user types only the new
    // one.
    EXPECT_EQ(Apply(p, Change(InitialOldPassword(p), "alpha", "alpha")), "");
    EXPECT_TRUE(p.Changed());
    EXPECT_TRUE(IsPasswordHash(p.CurrentValue()));
    EXPECT_TRUE(p.MatchesCurrent("alpha"));
    // Once a hash is current, the old field starts empty.
    EXPECT_EQ(InitialOldPassword(p), "");
    // The start-up password is what the store held at start; the change waits for the next start.
    EXPECT_EQ(p.StartupValue(), kSentinel);
}

TEST(PasswordRules, TheChangeDialogsChecksInOrder) {
    CEditorPassword p = WithStored(HashPassword("alpha"));
    struct Case {
        ChangeRequest request;
        std::string message;
    };
    // Every refusal names only the first rule broken. Old passwords are compared untrimmed; the
    // new text is trimmed, but its confirmation must equal the trimmed text.
    const Case cases[] = {
        {Change("Alpha", "beta", "beta"), "Incorrect Old Password!"},
        {Change(" alpha", "beta", "beta"), "Incorrect Old Password!"},  // the old one is not trimmed
        {Change(kSentinel, "beta", "beta"), "Incorrect Old Password!"},
        {Change("wrong", "", "", true), "Incorrect Old Password!"},  // removing needs it too
        {Change("alpha", "", "x"), "Password cannot be empty"},
        {Change("alpha", " \t ", " \t "), "Password cannot be empty"},
        {Change("alpha", "beta", "Beta"), "Password Confirmation Error"},
        {Change("alpha", "  beta  ", "  beta  "), "Password Confirmation Error"},
        {Change("alpha", "  beta  ", "beta"), ""},
        {Change("alpha", "beta", "beta"), ""},
        {Change("alpha", "", "", true), ""},
    };
    for (const Case& c : cases) {
        const ChangeCheck check = CheckChange(p, c.request);
        EXPECT_EQ(check.message ? check.message : "", c.message)
            << c.request.oldPassword << "|" << c.request.newPassword << "|" << c.request.confirmation;
    }
    EXPECT_EQ(CheckChange(p, Change("alpha", "  beta  ", "beta")).newPassword, "beta");
    // With removal set, the new and confirmation fields are ignored.
    EXPECT_EQ(CheckChange(p, Change("alpha", "ignored", "other", true)).newPassword, kSentinel);
}

TEST(PasswordRules, RemovingSettingBackAndChangingTwice) {
    const std::string stored = HashPassword("alpha");
    CEditorPassword p = WithStored(stored);
    EXPECT_TRUE(p.Locked());
    EXPECT_TRUE(p.CheckStartup("alpha"));
    // The start-up check is exact: case and spaces matter.
    for (const char* wrong : {"ALPHA", "", "alpha "})
        EXPECT_FALSE(p.CheckStartup(wrong)) << wrong;

    // Remove: the sentinel, which the helper will store.
    EXPECT_EQ(Apply(p, Change("alpha", "", "", true)), "");
    EXPECT_EQ(p.CurrentValue(), kSentinel);
    EXPECT_TRUE(p.Changed());
    // A second change needs the first change's result as the old password.
    EXPECT_EQ(Apply(p, Change("alpha", "beta", "beta")), "Incorrect Old Password!");
    // After removal the current password is the sentinel, so that text is the old password.
    EXPECT_EQ(Apply(p, Change(kSentinel, "beta", "beta")), "");
    // Only the latest change counts as old, so "alpha" is refused here.
    EXPECT_EQ(Apply(p, Change("alpha", "gamma", "gamma")), "Incorrect Old Password!");
    EXPECT_EQ(Apply(p, Change("beta", "gamma", "gamma")), "");
    // The start-up password again: nothing left to store.
    EXPECT_EQ(Apply(p, Change("gamma", "alpha", "alpha")), "");
    EXPECT_FALSE(p.Changed());
    // The very same hash string comes back, because SetCurrent reuses the start-up value.
    EXPECT_EQ(p.CurrentValue(), stored);
    // A new password that is the sentinel text means no password.
    EXPECT_EQ(Apply(p, Change("alpha", kSentinel, kSentinel)), "");
    // The sentinel as a new password maps to no password, not to a hash of its text.
    EXPECT_EQ(p.CurrentValue(), kSentinel);

    // Without a password at start: set one and remove it again, nothing to store.
    CEditorPassword none = WithStored(kSentinel);
    EXPECT_EQ(Apply(none, Change(kSentinel, "delta", "delta")), "");
    EXPECT_EQ(Apply(none, Change("delta", "", "", true)), "");
    // Back at the start-up sentinel, so Changed is false.
    EXPECT_FALSE(none.Changed());
}

TEST(PasswordRules, TheHelperArgumentNamesTheEditorButNeverThePassword) {
    // A path with a space: the program is found in the editor's own folder.
    const HelperCommand c = HelperFor("/opt/orvalis 3/bin/kiteform");
    EXPECT_EQ(c.program, "/opt/orvalis 3/bin/vaultrite");
    EXPECT_EQ(c.argument, "Code%/opt/orvalis 3/bin/kiteform%61215%%");
    EXPECT_EQ(EditorPathFromArgument(c.argument), "/opt/orvalis 3/bin/kiteform");
    // A bare name gives a bare helper name.
    EXPECT_EQ(HelperFor("kiteform").program, "vaultrite");
    // '%' inside the path survives because only the two ends are matched.
    EXPECT_EQ(EditorPathFromArgument("Code%/a%b/kiteform%61215%%"), "/a%b/kiteform");
    // Refused: empty, an empty path, no prefix, and a tail with extra text.
    for (const char* bad : {"", "Code%%61215%%", "/usr/bin/kiteform", "Code%/x%61215%secret%"})
        EXPECT_EQ(EditorPathFromArgument(bad), "") << bad;
}

#ifdef VAULTRITE_PATH

class ExitStepTest : public PasswordTest {
  protected:
    void SetUp() override {
        editor = dir.Dir() / "bin" / "kiteform";
        fs::create_directories(editor.parent_path());
        std::ofstream(editor) << "the editor program";
        fs::create_symlink(VAULTRITE_PATH, editor.parent_path() / "vaultrite");
    }
    // Runs the exit step and waits for the helper; its exit status.
    int Exit(const CEditorPassword& p) {
        // Every call is expected to start the helper.
        const ExitResult r = RunExitStep(p, editor.string());
        EXPECT_EQ(r.outcome, ExitResult::Outcome::HelperStarted) << r.message;
        int status = -1;
        if (r.helper > 0)
            ::waitpid(r.helper, &status, 0);
        // -1 when no helper ran or it did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Helper(const std::string& argument, const std::string& input) {
        // Single-quoted shell pipeline: the input is echoed with a newline, as RunExitStep sends
        // it. stderr is merged in, and the exit status is appended as "status N".
        const std::string command = "echo '" + input + "' | '" +
                                    (editor.parent_path() / "vaultrite").string() + "' '" + argument +
                                    "' 2>&1; echo \"status $?\"";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (pipe)
            ::pclose(pipe);
        return out;
    }
    fs::path editor;
};

TEST_F(ExitStepTest, TheHelperStoresTheChangedPasswordForTheNextStart) {
    const fs::path file = PasswordFileFor(editor.string());
    // No file exists yet, so the start-up value is the sentinel.
    CEditorPassword p = WithStored(ReadPasswordFile(file.string()).value);
    // Nothing changed, so no helper is started.
    EXPECT_EQ(RunExitStep(p, editor.string()).outcome, ExitResult::Outcome::NothingToDo);

    ASSERT_EQ(Apply(p, Change(kSentinel, "Top Secret", "Top Secret")), "");
    // The helper stored a hash; the check below shows no clear text.
    ASSERT_EQ(Exit(p), 0);
    EXPECT_EQ(ReadFile(file).find("Top Secret"), std::string::npos);
    // The next start asks for it.
    CEditorPassword next = WithStored(ReadPasswordFile(file.string()).value);
    EXPECT_TRUE(next.Locked());
    EXPECT_TRUE(next.CheckStartup("Top Secret"));
    EXPECT_FALSE(next.CheckStartup("top secret"));

    // Removed: the helper stores the sentinel.
    ASSERT_EQ(Apply(next, Change("Top Secret", "", "", true)), "");
    ASSERT_EQ(Exit(next), 0);
    EXPECT_EQ(ReadPasswordFile(file.string()).value, kSentinel);
    EXPECT_FALSE(WithStored(ReadPasswordFile(file.string()).value).Locked());
}

TEST_F(ExitStepTest, AMissingHelperOrAFolderThatCannotTakeTheFileIsSaid) {
    CEditorPassword p = WithStored(kSentinel);
    ASSERT_EQ(Apply(p, Change(kSentinel, "pw", "pw")), "");
    // With the link gone, posix_spawn fails and the message names the full helper path.
    fs::remove(editor.parent_path() / "vaultrite");
    const ExitResult r = RunExitStep(p, editor.string());
    EXPECT_EQ(r.outcome, ExitResult::Outcome::Failed);
    EXPECT_EQ(r.message.rfind("ERROR! Could not change the Password!\n\nThe helper program " +
                                  (editor.parent_path() / "vaultrite").string() + " could not be started",
                              0),
              0u)
        << r.message;
    // The failed start left no file behind.
    EXPECT_FALSE(fs::exists(PasswordFileFor(editor.string())));

    // The folder does not exist, so the access check fails before any spawn.
    const ExitResult nowhere = RunExitStep(p, (dir.Dir() / "missing" / "kiteform").string());
    EXPECT_EQ(nowhere.outcome, ExitResult::Outcome::Failed);
    EXPECT_NE(nowhere.message.find("this user may not write there"), std::string::npos);
}

TEST_F(ExitStepTest, TheHelperRefusesWhatIsNotAHashForTheEditor) {
    const fs::path file = PasswordFileFor(editor.string());
    const std::string argument = "Code%" + editor.string() + "%61215%%";
    // A valid hash is stored silently with status 0.
    EXPECT_EQ(Helper(argument, HashPassword("pw")), "status 0\n");
    const std::string stored = ReadFile(file);

    // The helper also refuses clear text on its own and exits with status 1.
    const std::string clear = Helper(argument, "open sesame");
    EXPECT_NE(clear.find("neither a password hash nor the sentinel; nothing was stored"), std::string::npos);
    EXPECT_NE(clear.find("status 1"), std::string::npos);
    // A path that is not an existing editor program is refused.
    EXPECT_NE(Helper("Code%" + (dir.Dir() / "nothing").string() + "%61215%%", kSentinel)
                  .find("is not the editor program"),
              std::string::npos);
    // An argument with extra text gets the usage message.
    EXPECT_NE(Helper("Code%" + editor.string() + "%61215%secret%", kSentinel).find("usage: vaultrite"),
              std::string::npos);
    // The file is compared byte for byte with the one written by the first call.
    EXPECT_EQ(ReadFile(file), stored);  // every refusal left the file as it was
    EXPECT_FALSE(fs::exists(dir.Dir() / "nothing.password"));
}

#endif

}  // namespace
}  // namespace orvalis::editor::password::test
