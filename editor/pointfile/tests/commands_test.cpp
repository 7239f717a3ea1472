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
    // Yes/No answers, used front first; a question with none left fails the test and is answered
    // No.
    std::deque<bool> answers;
    // Every question asked, of either kind, in the order asked.
    std::vector<std::string> questions;
    // Each message told, with its icon, so tests can check both text and severity.
    std::vector<std::pair<std::string, MessageIcon>> told;
    // Each file dialog spec, save or open, so a test can check folder, filter and suffix.
    std::vector<FileDialogSpec> dialogs;
    // busy counts SetBusy(true) less SetBusy(false); a command that switches it on and off once
    // ends at 0 with busyPeak 1.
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
    std::deque<std::optional<bool>> threeWay;  // answers of Yes/No/Cancel questions
    std::optional<bool> AskYesNoCancel(const std::string& text, MessageIcon) override {
        questions.push_back(text);
        // An empty queue records a failure and answers Cancel.
        EXPECT_FALSE(threeWay.empty()) << "unexpected question: " << text;
        if (threeWay.empty())
            return std::nullopt;
        auto a = threeWay.front();
        threeWay.pop_front();
        return a;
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
    // The comma in the name is what makes the export ask before writing.
    AddTag(device.Get(), {"a,b", ".1.1", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5, "comma in the name"});

    ScriptedUi cancel;
    // An empty file choice means Cancel: the command returns false, yet the dialog was shown once
    // with its defaults.
    EXPECT_FALSE(ExportItemsCommand(cancel, store_.Get(), device.Get()));
    ASSERT_EQ(cancel.dialogs.size(), 1u);
    // The dialog opens in the data folder, given with a trailing slash.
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
    // Answering No leaves the chosen file uncreated.
    EXPECT_FALSE(std::filesystem::exists(Path("out.csv")));

    ScriptedUi yes;
    yes.file = Path("out.csv");
    yes.answers = {true};
    EXPECT_TRUE(ExportItemsCommand(yes, store_.Get(), device.Get()));
    // The name is written as it is, followed by an empty PARENT field and the OID.
    EXPECT_THAT(ReadBytes(Path("out.csv")), HasSubstr("a,b,,.1.1,"));
    EXPECT_EQ(yes.busy, 0);
    EXPECT_EQ(yes.busyPeak, 1);

    // A file that cannot be created: the user is told, nothing is written.
    ScriptedUi locked;
    // The folder does not exist, so opening for write fails with ENOENT after the comma question
    // has been answered Yes.
    locked.file = Path("missing/out.csv");
    locked.answers = {true};
    EXPECT_FALSE(ExportItemsCommand(locked, store_.Get(), device.Get()));
    ASSERT_EQ(locked.told.size(), 1u);
    EXPECT_THAT(locked.told[0].first, HasSubstr("missing/out.csv: No such file or directory"));
    EXPECT_EQ(locked.told[0].second, MessageIcon::Error);
}

TEST_F(PointFileTest, ImportItemCommand) {
    auto device = NewDevice("Dev");
    // One file with the standard first line, one with the derived first line.
    WriteBytes(Path("good.csv"), "## Kiteform V3.00\nt,,.1,0,1,1,-1,0,5,\"T\"\n");
    WriteBytes(Path("derived.csv"), "## Kiteform V3.00(DERIVED)\nd,16,return 1;,0,5,D\n");

    ScriptedUi cancel;
    EXPECT_FALSE(ImportItemCommand(cancel, store_.Get(), device.Get()));

    ScriptedUi wrongKind;
    wrongKind.file = Path("derived.csv");
    // The device is a standard one, so the derived file's first line is refused with an Invalid
    // Data Format warning.
    EXPECT_FALSE(ImportItemCommand(wrongKind, store_.Get(), device.Get()));
    ASSERT_EQ(wrongKind.told.size(), 1u);
    EXPECT_THAT(wrongKind.told[0].first, ::testing::StartsWith("Invalid Data Format\n\nLine 1 is"));
    EXPECT_EQ(wrongKind.told[0].second, MessageIcon::Warning);

    ScriptedUi missing;
    missing.file = Path("nothing.csv");
    // A missing file is reported with the system's reason and creates no tags.
    EXPECT_FALSE(ImportItemCommand(missing, store_.Get(), device.Get()));
    ASSERT_EQ(missing.told.size(), 1u);
    EXPECT_THAT(missing.told[0].first, HasSubstr("nothing.csv: No such file or directory"));
    EXPECT_EQ(CountAllTags(device.Get()), 0);

    ScriptedUi good;
    good.file = Path("good.csv");
    EXPECT_TRUE(ImportItemCommand(good, store_.Get(), device.Get()));
    ASSERT_EQ(good.told.size(), 1u);
    // One line added, none replaced or skipped, so the summary has no notes and an Information
    // icon.
    EXPECT_EQ(good.told[0].first, "Imported \"good.csv\" into Dev: 1 tag added, 0 replaced, 0 skipped.");
    EXPECT_EQ(good.told[0].second, MessageIcon::Information);
    EXPECT_EQ(good.busyPeak, 1);
    EXPECT_EQ(good.busy, 0);
    EXPECT_EQ(CountAllTags(device.Get()), 1);
}

// A file imported again: the user chooses whether its lines replace the tags that are there, and
// is told at the end how many tags were added, replaced and skipped, and which lines and why.
TEST_F(PointFileTest, ImportingAgainAsksWhetherToReplaceAndCountsWhatHappened) {
    auto device = NewDevice("Sw1");
    // The device already has upTime; the file repeats it, adds ifIn1 and a variable whose trap tag
    // noTrap does not exist.
    AddTag(device.Get(), {"upTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READONLY, -1, 0, 0, 5, "old"});
    WriteBytes(Path("tags.csv"),
               "## Kiteform V3.00\n"
               "upTime,,.1.3.6.1.2.1.1.3.0,0,1,11,-1,0,5,\"new description\"\n"
               "ifIn1,,.1.3.6.1.2.1.2.2.1.10.1,0,1,9,-1,0,5,\"in\"\n"
               "v1,noTrap,.1.3.6.1.4.1.9.1,0,3,1,-1,0,5,variable\n");

    ScriptedUi cancel;
    cancel.file = Path("tags.csv");
    // Cancel at the replace question imports nothing and returns false.
    cancel.threeWay = {std::nullopt};
    EXPECT_FALSE(ImportItemCommand(cancel, store_.Get(), device.Get()));
    ASSERT_EQ(cancel.questions.size(), 1u);
    // Only upTime is listed: ifIn1 is new, and the orphan variable is not an existing tag.
    EXPECT_THAT(cancel.questions[0], HasSubstr("One tag of \"tags.csv\" is in Sw1 already:\n\n    upTime"));
    EXPECT_THAT(cancel.questions[0], HasSubstr("Replace it with the file's line?"));
    EXPECT_EQ(CountAllTags(device.Get()), 1);

    ScriptedUi keep;
    keep.file = Path("tags.csv");
    // No keeps existing tags: ifIn1 is added, while upTime and the orphan v1 are skipped, giving 1
    // added and 2 skipped.
    keep.threeWay = {false};
    EXPECT_TRUE(ImportItemCommand(keep, store_.Get(), device.Get()));
    ASSERT_EQ(keep.told.size(), 1u);
    EXPECT_EQ(keep.told[0].first,
              "Imported \"tags.csv\" into Sw1: 1 tag added, 0 replaced, 2 skipped.\n\n"
              "line 2: a tag \"upTime\" is there already; it is kept as it was\n"
              "line 4: the variable \"v1\" belongs to the trap tag \"noTrap\", which is not there (a trap "
              "tag's line comes before its variables)");
    // Lines were passed over, so the summary uses the Warning icon and lists each with its reason.
    EXPECT_EQ(keep.told[0].second, MessageIcon::Warning);
    // upTime still carries its old description, so the kept tag was not touched.
    EXPECT_THAT(Describe(device.Get()), ::testing::Contains(HasSubstr("upTime oid=.1.3.6.1.2.1.1.3.0 dt=11 "
                                                                      "acc=1 poll=-1 off=0 hist=0 avg=5 "
                                                                      "children=0 des=[old]")));

    ScriptedUi replace;
    replace.file = Path("tags.csv");
    // On this second run upTime and ifIn1 both exist, so the question counts two; Yes replaces
    // both and v1 is still skipped.
    replace.threeWay = {true};
    EXPECT_TRUE(ImportItemCommand(replace, store_.Get(), device.Get()));
    ASSERT_EQ(replace.questions.size(), 1u);
    EXPECT_THAT(replace.questions[0], HasSubstr("2 tags of \"tags.csv\" are in Sw1 already"));
    EXPECT_THAT(replace.questions[0], HasSubstr("Replace them with the file's lines?"));
    ASSERT_EQ(replace.told.size(), 1u);
    EXPECT_THAT(
        replace.told[0].first,
        ::testing::StartsWith("Imported \"tags.csv\" into Sw1: 0 tags added, 2 replaced, 1 skipped."));
    EXPECT_THAT(Describe(device.Get()), ::testing::Contains(HasSubstr("des=[new description]")));
    // Replacing rewrites fields but adds no tag, so the count stays 2.
    EXPECT_EQ(CountAllTags(device.Get()), 2);
}

TEST_F(PointFileTest, AutoImportCommand) {
    // The template file is named after the device type and uses the older V2.10 first line.
    WriteBytes(TemplateDir() + "/Ups.csv",
               "## Kiteform V2.10\nupsOutput,,.1.3.6.1.2.1.33.1.4.1,0,1,1,1,Output\n");
    auto device = NewDevice("Ups1");
    // The device type "Ups" is what picks Ups.csv from the template folder.
    device->put_Device(Bstr("Ups"));

    ScriptedUi duplicated;
    // With the last argument false the command asks nothing and returns false.
    EXPECT_FALSE(AutoImportCommand(duplicated, store_.Get(), device.Get(), false));
    EXPECT_TRUE(duplicated.questions.empty());

    ScriptedUi no;
    no.answers = {false};
    EXPECT_FALSE(AutoImportCommand(no, store_.Get(), device.Get(), true));
    // The question names the device type, not the device.
    EXPECT_THAT(no.questions, ::testing::ElementsAre("Auto Import Tags for Device: Ups"));
    EXPECT_EQ(CountAllTags(device.Get()), 0);

    ScriptedUi yes;
    yes.answers = {true};
    EXPECT_TRUE(AutoImportCommand(yes, store_.Get(), device.Get(), true));
    EXPECT_EQ(CountAllTags(device.Get()), 1);
    ASSERT_EQ(yes.told.size(), 1u);
    EXPECT_EQ(yes.told[0].first, "Imported \"Ups.csv\" into Ups1: 1 tag added, 0 replaced, 0 skipped.");

    // A template of the wrong kind gets the import's own checks.
    WriteBytes(TemplateDir() + "/Ups.csv", "## Kiteform V2.10(DERIVED)\nd,16,return 1;,D\n");
    auto other = NewDevice("Ups2");
    other->put_Device(Bstr("Ups"));
    ScriptedUi wrong;
    wrong.answers = {true};
    EXPECT_FALSE(AutoImportCommand(wrong, store_.Get(), other.Get(), true));
    ASSERT_EQ(wrong.told.size(), 1u);
    // The automatic import reports the wrong kind with the same Invalid Data Format message as a
    // manual import.
    EXPECT_THAT(wrong.told[0].first, ::testing::StartsWith("Invalid Data Format\n"));
}

}  // namespace
}  // namespace orvalis::pointfile::test
