/*
 * Tests the registry emulation, which keeps each hive as a text file in a folder named by an
 * environment variable. The fixture gives every test a fresh temporary root and points the
 * machine, user and classes hives into it before any key is touched, so no state carries over
 * between tests. The same stored data is driven through the Key wrapper and the Reg* handle
 * functions, and checked in the file itself, in its modes, and through the detail Parse and
 * Serialize pair. The tests for damaged and unreadable files also count what reaches the message
 * sink.
 */
#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry/hive_format.h"
#include "platform/sink/message_sink.h"

namespace fs = std::filesystem;
using orvalis::registry::HiveFile;
using orvalis::registry::Key;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The suite key path most tests share; lookups elsewhere spell it in other cases to show that
// matching ignores case.
constexpr const char* kSuite = "SOFTWARE\\Quillon\\Orvalis\\3.1";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvalis-reg-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the folder, so tmpl then holds a unique
        // path; a null result stops the test.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        machine_ = root_ / "etc" / "orvalis";
        // The classes hive points at the machine folder as well, which is why classes.reg sits
        // beside machine.reg; all three variables are set before any Key call reads them.
        user_ = root_ / "home" / "orvalis";
        ::setenv("ORVALIS_MACHINE_HIVE", machine_.c_str(), 1);
        ::setenv("ORVALIS_USER_HIVE", user_.c_str(), 1);
        ::setenv("ORVALIS_CLASSES_HIVE", machine_.c_str(), 1);
    }
    // Removing the root also removes every hive file and folder the test created.
    void TearDown() override { fs::remove_all(root_); }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Parent folders are created first, so a hand-written hive can be placed before the registry
    // has made its folder.
    static void WriteFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path root_, machine_, user_;
};

TEST_F(RegistryTest, ValuesRoundTripAndKeysKeepTheirFirstSpelling) {
    {
        // The handle lives in its own scope and is gone before the key is reopened below under
        // another spelling.
        auto k = Key::Create(HKEY_LOCAL_MACHINE, kSuite);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->SetString("DataFolder", "/var/lib/orvalis"), ERROR_SUCCESS);
        EXPECT_EQ(k->SetDword("BaseUdpPort", 28241), ERROR_SUCCESS);
        // An empty value name is the key's default value, written with @ in the file.
        EXPECT_EQ(k->SetString("", "default text"), ERROR_SUCCESS);
    }
    // Passes through the existing parents in different case and adds Other; the SubKeys checks
    // below still show the first spellings.
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, "software\\QUILLON\\Other"));

    auto k = Key::Open(HKEY_LOCAL_MACHINE, "software\\quillon\\orvalis\\3.1");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->GetString("datafolder"), "/var/lib/orvalis");  // value names ignore case too
    EXPECT_EQ(k->GetDword("BaseUdpPort"), 28241u);
    // A DWORD read as a string comes back as its decimal text.
    EXPECT_EQ(k->GetString("BaseUdpPort"), "28241");
    EXPECT_EQ(k->GetString(""), "default text");
    EXPECT_EQ(k->GetString("Missing"), std::nullopt);
    EXPECT_EQ(k->GetDword("Missing"), std::nullopt);

    auto sw = Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE");
    ASSERT_TRUE(sw);
    // The empty path opens the hive root, whose only child is SOFTWARE.
    EXPECT_THAT(Key::Open(HKEY_LOCAL_MACHINE, "")->SubKeys(), ElementsAre("SOFTWARE"));
    EXPECT_THAT(Key::Open(HKEY_LOCAL_MACHINE, "Software\\Quillon")->SubKeys(),
                ElementsAre("Orvalis", "Other"));

    // The file is readable text in the hive's folder.
    EXPECT_EQ(HiveFile(HKEY_LOCAL_MACHINE), (machine_ / "machine.reg").string());
    std::string text = ReadFile(HiveFile(HKEY_LOCAL_MACHINE));
    EXPECT_THAT(text, HasSubstr("[SOFTWARE\\Quillon\\Orvalis\\3.1]\n"));
    EXPECT_THAT(text, HasSubstr("\"DataFolder\"=sz:\"/var/lib/orvalis\"\n"));
    // DWORDs are written as eight hex digits: 28241 is 0x6e51, so the line reads 00006e51.
    EXPECT_THAT(text, HasSubstr("\"BaseUdpPort\"=dword:00006e51\n"));
    EXPECT_THAT(text, HasSubstr("@=sz:\"default text\"\n"));
}

TEST_F(RegistryTest, HivesAreSeparateFiles) {
    // The same key and value name under each root hold separate values, one per hive file.
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, "A")->SetString("v", "machine") == ERROR_SUCCESS);
    ASSERT_TRUE(Key::Create(HKEY_CLASSES_ROOT, "A")->SetString("v", "classes") == ERROR_SUCCESS);
    ASSERT_TRUE(Key::Create(HKEY_CURRENT_USER, "A")->SetString("v", "user") == ERROR_SUCCESS);
    EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "A")->GetString("v"), "machine");
    EXPECT_EQ(Key::Open(HKEY_CLASSES_ROOT, "A")->GetString("v"), "classes");
    EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, "A")->GetString("v"), "user");
    EXPECT_EQ(HiveFile(HKEY_CLASSES_ROOT), (machine_ / "classes.reg").string());
    EXPECT_EQ(HiveFile(HKEY_CURRENT_USER), (user_ / "user.reg").string());
}

// Machine folder and file get 0755 and 0644, user folder and file 0700 and 0600.
TEST_F(RegistryTest, FoldersAndFilesGetTheirModes) {
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, "K"));
    ASSERT_TRUE(Key::Create(HKEY_CURRENT_USER, "K"));
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(machine_), 0755u);
    EXPECT_EQ(mode(machine_ / "machine.reg"), 0644u);
    EXPECT_EQ(mode(user_), 0700u);
    EXPECT_EQ(mode(user_ / "user.reg"), 0600u);
}

TEST_F(RegistryTest, QueryValueSizeSemantics) {
    HKEY h = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quillon\\Kiteform\\Settings", KEY_ALL_ACCESS, &h, &disp),
        ERROR_SUCCESS);
    // The first create reports a new key; the create below in different case reports the existing
    // one.
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    const char text[] = "hello";
    ASSERT_EQ(RegSetValueEx(h, "Greeting", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With a null data pointer the call only fills in type and size; a REG_SZ size counts its NUL,
    // so hello is 6.
    EXPECT_EQ(RegQueryValueEx(h, "Greeting", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);

    BYTE small[3] = {};
    size = sizeof small;
    // A buffer too small fails with ERROR_MORE_DATA but still sets size to the 6 bytes needed, so
    // a caller can retry.
    EXPECT_EQ(RegQueryValueEx(h, "Greeting", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);

    BYTE buf[16] = {};
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(h, "Greeting", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "hello");

    EXPECT_EQ(RegQueryValueEx(h, "Nope", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Without a size pointer the buffer's length is unknown, so the call is refused.
    EXPECT_EQ(RegQueryValueEx(h, "Greeting", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);

    HKEY again = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\quillon\\kiteform\\settings", KEY_READ, &again, &disp),
        ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // A second close of the same handle is refused; closing a predefined root handle succeeds.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DwordReadTakesTheFirstFourBytesWhateverTheType) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSuite, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    // k and the raw handle h refer to the same key, so values set through h are read through k.
    Key k = std::move(*Key::Open(HKEY_LOCAL_MACHINE, kSuite, KEY_ALL_ACCESS));
    const BYTE two[] = {0x34, 0x12};
    const BYTE six[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(k.SetString("Text", "12"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Short", REG_BINARY, two, sizeof two), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Long", REG_BINARY, six, sizeof six), ERROR_SUCCESS);
    // GetDword takes the first four bytes lowest first and zero-fills short data: the string 12 is
    // stored as 31 32 00, giving 0x3231.
    EXPECT_EQ(k.GetDword("Text"), 0x3231u);  // '1' '2' '\0' zero-filled
    EXPECT_EQ(k.GetDword("Short"), 0x1234u);
    // Longer data is cut to four bytes: 01 02 03 04 gives 0x04030201 and bytes 5 and 6 are
    // ignored.
    EXPECT_EQ(k.GetDword("Long"), 0x04030201u);
    RegCloseKey(h);
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, kSuite)->SetString("v", "1") == ERROR_SUCCESS);
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, std::string(kSuite) + "\\Child"));
    // A KEY_READ handle refuses every write, value delete, key delete and subkey creation, through
    // Key and Reg* alike, yet still reads and lists.
    auto ro = Key::Open(HKEY_LOCAL_MACHINE, kSuite, KEY_READ);
    ASSERT_TRUE(ro);
    EXPECT_EQ(ro->SetString("v", "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ro->SetDword("n", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ro->DeleteValue("v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(ro->Handle(), "Child"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(ro->Handle(), "New", KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ro->GetString("v"), "1");
    EXPECT_THAT(ro->SubKeys(), ElementsAre("Child"));
}

TEST_F(RegistryTest, DeleteKeyRefusesSubKeysDeleteTreeDoesNot) {
    auto suite = Key::Create(HKEY_LOCAL_MACHINE, kSuite);
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, std::string(kSuite) + "\\A\\B"));
    auto a = Key::Open(HKEY_LOCAL_MACHINE, std::string(kSuite) + "\\A", KEY_ALL_ACCESS);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->SetString("x", "y"), ERROR_SUCCESS);

    // RegDeleteKey refuses a key that still has subkeys; once the child B is gone, by a lower-case
    // two-level path, A can be deleted.
    EXPECT_EQ(RegDeleteKey(suite->Handle(), "A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(suite->Handle(), "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(suite->Handle(), "a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(suite->Handle(), "A"), ERROR_SUCCESS);
    // A handle to a deleted key fails its operations.
    EXPECT_EQ(a->SetString("x", "z"), ERROR_KEY_DELETED);
    EXPECT_EQ(a->GetString("x"), std::nullopt);

    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, std::string(kSuite) + "\\T\\U\\V"));
    // RegDeleteTree removes the key with all its descendants, matching t to T regardless of case;
    // a second call finds nothing.
    EXPECT_EQ(RegDeleteTree(suite->Handle(), "t"), ERROR_SUCCESS);
    EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, std::string(kSuite) + "\\T"));
    EXPECT_TRUE(suite->SubKeys().empty());
    EXPECT_EQ(RegDeleteTree(suite->Handle(), "T"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationOrderIsStable) {
    auto k = Key::Create(HKEY_CURRENT_USER, "Software\\Quillon\\Glasspane\\Settings");
    ASSERT_TRUE(k);
    // Each name becomes both a subkey and a value, added in the order b, A, c.
    for (const char* name : {"b", "A", "c"}) {
        ASSERT_TRUE(Key::Create(k->Handle(), name));
        ASSERT_EQ(k->SetString(name, name), ERROR_SUCCESS);
    }
    ASSERT_EQ(k->SetString("b", "again"), ERROR_SUCCESS);  // an update keeps the place
    // Subkeys list in name order ignoring case, values in the order first set; LongerName below
    // lands at index 3, after c, where plain byte order would put it before b.
    EXPECT_THAT(k->SubKeys(), ElementsAre("A", "b", "c"));
    EXPECT_THAT(k->ValueNames(), ElementsAre("b", "A", "c"));

    char name[8];
    DWORD cch = sizeof name, type = 0;
    // On return cch holds the name's length without its NUL.
    EXPECT_EQ(RegEnumValue(k->Handle(), 1, name, &cch, &type), ERROR_SUCCESS);
    EXPECT_STREQ(name, "A");
    EXPECT_EQ(cch, 1u);
    EXPECT_EQ(type, REG_SZ);
    cch = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(k->Handle(), 2, name, &cch), ERROR_SUCCESS);
    EXPECT_STREQ(name, "c");
    cch = sizeof name;
    // Index 3 is one past the last of the three subkeys.
    EXPECT_EQ(RegEnumKeyEx(k->Handle(), 3, name, &cch), ERROR_NO_MORE_ITEMS);
    ASSERT_TRUE(Key::Create(k->Handle(), "LongerName"));
    cch = 4;
    // Index 3 is now LongerName, which needs more than the 4 characters offered.
    EXPECT_EQ(RegEnumKeyEx(k->Handle(), 3, name, &cch), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, DamagedHiveReadsWhatItCanReportsOnceAndIsRepairedByAWrite) {
    const std::string file = (machine_ / "machine.reg").string();
    // The hand-written file mixes good lines, an unterminated string, junk bytes, an unclosed
    // section header and CRLF line endings.
    WriteFile(file,
              "; hand edited\n"
              "[SOFTWARE\\Quillon\\Orvalis\\3.1]\n"
              "\"Good\"=sz:\"kept\"\n"
              "\"Broken\"=sz:\"no closing quote\n"
              "\"Count\"=dword:0000000a\n"
              "garbage \x01\x02\n"
              "[Unclosed\n"
              "\"Lost\"=dword:00000001\n"
              "[Other]\r\n"
              "\"Also\"=dword:00000002\r\n");
    // Gathers the texts sent to the message sink while it lives, so reports can be counted.
    orvalis::sink::Capture capture;
    // Three opens show the damage is reported once, not on every read.
    for (int i = 0; i < 3; ++i) {
        auto k = Key::Open(HKEY_LOCAL_MACHINE, kSuite);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->GetString("Good"), "kept");
        EXPECT_EQ(k->GetString("Broken"), std::nullopt);
        EXPECT_EQ(k->GetDword("Count"), 10u);
    }
    // The CRLF section after the damage is still read; the single report names the file.
    EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "Other")->GetDword("Also"), 2u);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_THAT(capture.Texts()[0], HasSubstr(file));

    // After a write the file reparses with no bad lines, keeps the good values and the new one,
    // and adds no report.
    ASSERT_EQ(Key::Open(HKEY_LOCAL_MACHINE, kSuite, KEY_WRITE)->SetString("New", "v"), ERROR_SUCCESS);
    auto reparsed = orvalis::registry::detail::Parse(ReadFile(file));
    EXPECT_EQ(reparsed.badLines, 0);
    auto k = Key::Open(HKEY_LOCAL_MACHINE, kSuite);
    EXPECT_EQ(k->GetString("Good"), "kept");
    EXPECT_EQ(k->GetDword("Count"), 10u);
    EXPECT_EQ(k->GetString("New"), "v");
    EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "Other")->GetDword("Also"), 2u);
    EXPECT_EQ(capture.Texts().size(), 1u);
}

TEST_F(RegistryTest, UnreadableHiveReadsAsMissingAndIsNotOverwritten) {
    fs::create_directories(machine_ / "machine.reg");  // a folder where the file should be
    orvalis::sink::Capture capture;
    // A folder at the file's path makes the hive read as missing; two opens give one report,
    // Create fails and the folder is left in place.
    EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, kSuite));
    EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, kSuite));
    EXPECT_EQ(capture.Texts().size(), 1u);
    EXPECT_FALSE(Key::Create(HKEY_LOCAL_MACHINE, kSuite));
    EXPECT_TRUE(fs::is_directory(machine_ / "machine.reg"));
}

TEST(RegistryFormat, OddTextsAndTypesSurviveTheFile) {
    using namespace orvalis::registry::detail;
    // Texts with quotes, backslashes, a trailing backslash, line breaks, control bytes, UTF-8, the
    // file's own punctuation and bytes that are not UTF-8.
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            "quote \" and backslash \\",
                                            "C:\\Program Files\\Quillon\\",
                                            "line\nbreak\r\ttab",
                                            std::string("ctl\x01\x1f\x7f", 6),
                                            "caf\xc3\xa9 \xe2\x82\xac",
                                            "=@[]; #",
                                            "\xff\xfe not utf-8"};
    Hive hive;
    // Ensure creates the path's keys as needed and returns the innermost as first; the brackets
    // test that a section header can hold them.
    auto* key = hive.Ensure({"Key ]with[ odd", "Sub"}).first;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each text gets a trailing NUL, and the index in the name keeps names distinct even for
        // the empty text, named n0.
        std::string data = texts[i] + '\0';
        key->values.push_back(Value{"n" + texts[i] + std::to_string(i), 1, data});
    }
    key->values.push_back(Value{"", 4, std::string("\x0a\0\0\0", 4)});
    // Data that breaks its type's usual shape, a one-byte DWORD, strings without or with inner
    // NULs, and empty data, must come back byte for byte.
    key->values.push_back(Value{"dw-short", 4, "\x01"});
    key->values.push_back(Value{"sz-unterminated", 1, "abc"});
    key->values.push_back(Value{"sz-embedded-nul", 1, std::string("a\0b\0", 4)});
    key->values.push_back(Value{"binary", 3, std::string("\0\xff", 2)});
    key->values.push_back(Value{"empty", 7, ""});

    std::string text = Serialize(hive);
    auto parsed = Parse(text);
    EXPECT_EQ(parsed.badLines, 0) << text;
    // Find ignores case while the stored path keeps the spelling given to Ensure.
    const KeyData* back = parsed.hive.Find("key ]with[ odd\\sub");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->path, "Key ]with[ odd\\Sub");
    ASSERT_EQ(back->values.size(), key->values.size());
    for (size_t i = 0; i < key->values.size(); ++i) {
        EXPECT_EQ(back->values[i].name, key->values[i].name);
        EXPECT_EQ(back->values[i].type, key->values[i].type);
        EXPECT_EQ(back->values[i].data, key->values[i].data) << key->values[i].name;
    }
    // Serializing the parsed hive reproduces the same text, so a read followed by a write leaves
    // the file unchanged.
    EXPECT_EQ(Serialize(parsed.hive), text);
}

// Writers in several processes and threads must not lose each other's values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Two child processes and two threads each write 60 distinct names, so 240 values must be
    // present at the end.
    constexpr int kPerWriter = 60;
    ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, kSuite));
    auto writeMany = [](const std::string& prefix) {
        auto k = Key::Open(HKEY_LOCAL_MACHINE, kSuite, KEY_ALL_ACCESS);
        if (!k) {
            return false;
        }
        for (int i = 0; i < kPerWriter; ++i) {
            if (k->SetDword(prefix + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    std::vector<pid_t> children;
    // Both children are forked before the threads start, so each child copies a process running a
    // single thread.
    for (int c = 0; c < 2; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, skipping the framework's exit handlers in the forked
        // copy, and reports through its exit status.
        if (pid == 0) {
            ::_exit(writeMany("proc" + std::to_string(c) + "_") ? 0 : 1);
        }
        children.push_back(pid);
    }
    bool t1 = false, t2 = false;
    std::thread a([&] { t1 = writeMany("threadA_"); });
    std::thread b([&] { t2 = writeMany("threadB_"); });
    a.join();
    b.join();
    EXPECT_TRUE(t1 && t2);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto k = Key::Open(HKEY_LOCAL_MACHINE, kSuite);
    ASSERT_TRUE(k);
    // A lost write shows as a count below 240 or as a missing name in the loop below.
    EXPECT_EQ(k->ValueNames().size(), 4u * kPerWriter);
    for (const char* prefix : {"proc0_", "proc1_", "threadA_", "threadB_"}) {
        for (int i = 0; i < kPerWriter; ++i) {
            EXPECT_EQ(k->GetDword(prefix + std::to_string(i)), static_cast<DWORD>(i)) << prefix << i;
        }
    }
}

}  // namespace
