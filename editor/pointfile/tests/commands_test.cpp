// The tree commands and the automatic template import with scripted answers, through the store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "editor/pointfile/commands.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace orvalis::pointfile::test {
namespace {

using ::testing::HasSubstr;

// Answers from a script, and a record of what the user was shown.
class ScriptedUi : public CommandUi {
  public:
    std::string file;  // the file chosen in either dialog; empty: Cancel
    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, MessageIcon>> told;
    std::vector<FileDialogSpec> dialogs;
    int busy = 0;
    int busyPeak = 0;

    std::string ChooseSaveFile(const FileDialogSpec& spec) override {
        dialogs.push_back(spec);
        return file;
    }
    std::string ChooseOpenFile(const FileDialogSpec& spec) override {
        dialogs.push_back(spec);
        return file;
    }
    bool AskYesNo(const std::string& text, MessageIcon) override {
        questions.push_back(text);
        EXPECT_FALSE(answers.empty()) << "unexpected question: " << text;
        if (answers.empty())
            return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void Tell(const std::string& text, MessageIcon icon) override { told.emplace_back(text, icon); }
    void SetBusy(bool on) override {
        busy += on ? 1 : -1;
        busyPeak = std::max(busyPeak, busy);
    }
};

TEST_F(PointFileTest, ExportItemsCommand) {
    auto device = NewDevice("Dev");
    AddTag(device.Get(), {"a,b", ".1.1", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5, "comma in the name"});

    ScriptedUi cancel;
    EXPECT_FALSE(ExportItemsCommand(cancel, store_.Get(), device.Get()));
    ASSERT_EQ(cancel.dialogs.size(), 1u);
    EXPECT_EQ(cancel.dialogs[0].folder, DataDir() + "/");
    EXPECT_EQ(cancel.dialogs[0].filter, "Export Files (*.csv);;All Files (*)");
    EXPECT_EQ(cancel.dialogs[0].defaultSuffix, "csv");

    // The user is told which tag would change, and No writes nothing.
    ScriptedUi no;
    no.file = Path("out.csv");
    no.answers = {false};
    EXPECT_FALSE(ExportItemsCommand(no, store_.Get(), device.Get()));
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_THAT(no.questions[0], HasSubstr("a,b: the name contains a comma"));
    EXPECT_THAT(no.questions[0], HasSubstr("Export anyway?"));
    EXPECT_FALSE(std::filesystem::exists(Path("out.csv")));

    ScriptedUi yes;
    yes.file = Path("out.csv");
    yes.answers = {true};
    EXPECT_TRUE(ExportItemsCommand(yes, store_.Get(), device.Get()));
    EXPECT_THAT(ReadBytes(Path("out.csv")), HasSubstr("a,b,,.1.1,"));
    EXPECT_EQ(yes.busy, 0);
    EXPECT_EQ(yes.busyPeak, 1);

    // A file that cannot be created: the user is told, nothing is written.
    ScriptedUi locked;
    locked.file = Path("missing/out.csv");
    locked.answers = {true};
    EXPECT_FALSE(ExportItemsCommand(locked, store_.Get(), device.Get()));
    ASSERT_EQ(locked.told.size(), 1u);
    EXPECT_THAT(locked.told[0].first, HasSubstr("missing/out.csv: No such file or directory"));
    EXPECT_EQ(locked.told[0].second, MessageIcon::Error);
}

TEST_F(PointFileTest, ImportItemCommand) {
    auto device = NewDevice("Dev");
    WriteBytes(Path("good.csv"), "## Kiteform V3.00\nt,,.1,0,1,1,-1,0,5,\"T\"\n");
    WriteBytes(Path("derived.csv"), "## Kiteform V3.00(DERIVED)\nd,16,return 1;,0,5,D\n");

    ScriptedUi cancel;
    EXPECT_FALSE(ImportItemCommand(cancel, store_.Get(), device.Get()));

    ScriptedUi wrongKind;
    wrongKind.file = Path("derived.csv");
    EXPECT_FALSE(ImportItemCommand(wrongKind, store_.Get(), device.Get()));
    ASSERT_EQ(wrongKind.told.size(), 1u);
    EXPECT_EQ(wrongKind.told[0].first, "Invalid Data Format");
    EXPECT_EQ(wrongKind.told[0].second, MessageIcon::Warning);

    ScriptedUi missing;
    missing.file = Path("nothing.csv");
    EXPECT_FALSE(ImportItemCommand(missing, store_.Get(), device.Get()));
    ASSERT_EQ(missing.told.size(), 1u);
    EXPECT_THAT(missing.told[0].first, HasSubstr("nothing.csv: No such file or directory"));
    EXPECT_EQ(CountAllTags(device.Get()), 0);

    ScriptedUi good;
    good.file = Path("good.csv");
    EXPECT_TRUE(ImportItemCommand(good, store_.Get(), device.Get()));
    EXPECT_TRUE(good.told.empty());
    EXPECT_EQ(good.busyPeak, 1);
    EXPECT_EQ(good.busy, 0);
    EXPECT_EQ(CountAllTags(device.Get()), 1);
}

TEST_F(PointFileTest, AutoImportCommand) {
    WriteBytes(TemplateDir() + "/Ups.csv",
               "## Kiteform V2.10\nupsOutput,,.1.3.6.1.2.1.33.1.4.1,0,1,1,1,Output\n");
    auto device = NewDevice("Ups1");
    device->put_Device(Bstr("Ups"));

    ScriptedUi duplicated;
    EXPECT_FALSE(AutoImportCommand(duplicated, store_.Get(), device.Get(), false));
    EXPECT_TRUE(duplicated.questions.empty());

    ScriptedUi no;
    no.answers = {false};
    EXPECT_FALSE(AutoImportCommand(no, store_.Get(), device.Get(), true));
    EXPECT_THAT(no.questions, ::testing::ElementsAre("Auto Import Tags for Device: Ups"));
    EXPECT_EQ(CountAllTags(device.Get()), 0);

    ScriptedUi yes;
    yes.answers = {true};
    EXPECT_TRUE(AutoImportCommand(yes, store_.Get(), device.Get(), true));
    EXPECT_EQ(CountAllTags(device.Get()), 1);

    // A template of the wrong kind gets the import's own checks.
    WriteBytes(TemplateDir() + "/Ups.csv", "## Kiteform V2.10(DERIVED)\nd,16,return 1;,D\n");
    auto other = NewDevice("Ups2");
    other->put_Device(Bstr("Ups"));
    ScriptedUi wrong;
    wrong.answers = {true};
    EXPECT_FALSE(AutoImportCommand(wrong, store_.Get(), other.Get(), true));
    ASSERT_EQ(wrong.told.size(), 1u);
    EXPECT_EQ(wrong.told[0].first, "Invalid Data Format");
}

}  // namespace
}  // namespace orvalis::pointfile::test
