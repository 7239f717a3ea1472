/*
 * Checks the ANSI code page conversions: the default page, conversions in both directions, how
 * unrepresentable and malformed UTF-8 become question marks, and choosing another page through the
 * AnsiCodePage registry value or an explicit argument. SetUp points all three hive variables at a
 * fresh temporary folder and TearDown removes it, so each test starts without a configured page.
 */
#include "platform/codepage/codepage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

namespace fs = std::filesystem;
using namespace orvalis::codepage;

namespace {

class CodePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvalis-cp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        for (const char* var : {"ORVALIS_MACHINE_HIVE", "ORVALIS_USER_HIVE", "ORVALIS_CLASSES_HIVE"}) {
            ::setenv(var, dir_.c_str(), 1);
        }
    }
    void TearDown() override { fs::remove_all(dir_); }
    // ASSERT in this static void helper returns only from the helper, so a failed write still lets
    // the caller's expectations run.
    static void Configure(const std::string& value) {
        auto k = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1");
        ASSERT_TRUE(k);
        ASSERT_EQ(k->SetString("AnsiCodePage", value), ERROR_SUCCESS);
    }
    fs::path dir_;
};

TEST_F(CodePageTest, DefaultIsWindows1252BothWays) {
    EXPECT_EQ(AnsiCodePage(), "WINDOWS-1252");
    struct Case {
        std::string ansi, utf8;
    };
    const Case cases[] = {
        {"plain ASCII 123", "plain ASCII 123"},
        {"Gr\xfc\xdf"
         "e \x80 \x85",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xe2\x80\xa6"},  // ü ß € …
        {"\x93quoted\x94 \x96", "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        // The five bytes 1252 leaves undefined become U+0081.. and come back unchanged.
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8), c.ansi);
    }
    // Bytes 1 to 255 must round-trip, including the five that 1252 leaves undefined; byte 0 is
    // covered by the "nul\0inside" case.
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(FromUtf8(ToUtf8(all)), all);
}

TEST_F(CodePageTest, UnrepresentableAndMalformedBecomeQuestionMarks) {
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"\xe4\xb8\xad\xe6\x96\x87", "??"},  // two CJK characters
        {"A\xf0\x9f\x98\x80Z", "A?Z"},       // outside the BMP
        {"\xc4\x80", "?"},                   // Ā: no best fit, just "?"
        {"\xc2\x80", "?"},                   // U+0080: 1252 has € at 0x80 instead
        {"bad \xff end", "bad ? end"},       // byte that never starts UTF-8
        {"cut \xe2\x82", "cut ?"},           // truncated sequence: one "?"
        {"\x80\x80", "??"},                  // stray continuation bytes
        {"\xc0\xaf", "??"},                  // overlong form
        {"\xed\xa0\x80", "???"},             // encoded surrogate
        {"ok \xc3\xa9\xe2\x82", "ok \xe9?"},
    };
    // Each invalid UTF-8 fragment gives as many question marks as the cases show. In the last case
    // é converts to 0xE9 and the cut sequence after it becomes one "?".
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.ansi) << c.utf8;
    }
}

TEST_F(CodePageTest, RegistryValueSelectsAnotherPage) {
    const std::string polish =
        "\xc5\x81\xc3\xb3"
        "d\xc5\xba";  // Łódź
    // A bare number, mixed case, and surrounding spaces all select the same page, reported as
    // "WINDOWS-1250".
    for (const char* spelling : {"1250", "windows-1250", " Windows-1250 "}) {
        Configure(spelling);
        EXPECT_EQ(AnsiCodePage(), "WINDOWS-1250") << spelling;
        EXPECT_EQ(FromUtf8(polish),
                  "\xa3\xf3"
                  "d\x9f");
        EXPECT_EQ(ToUtf8("\xa3\xf3"
                         "d\x9f"),
                  polish);
    }
    // An explicit page wins over the configured one.
    EXPECT_EQ(FromUtf8(polish, "1252"),
              "?\xf3"
              "d?");
    // The explicit page is matched in lowercase too; 0x80 in 1252 is the euro sign.
    EXPECT_EQ(ToUtf8("\x80", "windows-1252"), "\xe2\x82\xac");

    // Capture is created before the bad value is written, so it sees every report. An unknown page
    // falls back to 1252, and reading it twice still yields one message.
    orvalis::sink::Capture capture;
    Configure("no-such-page");
    EXPECT_EQ(AnsiCodePage(), "WINDOWS-1252");
    EXPECT_EQ(AnsiCodePage(), "WINDOWS-1252");
    EXPECT_EQ(capture.Texts().size(), 1u);
}

}  // namespace
