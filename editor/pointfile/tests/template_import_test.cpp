// The decisions behind the automatic template import and the "Import Templates" dialog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/pointfile/auto_import.h"
#include "editor/pointfile/point_import.h"
#include "editor/pointfile/template_import.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace fs = std::filesystem;

namespace orvalis::pointfile::test {
namespace {

using ::testing::ElementsAre;

// AutoImportFor returns an offer only when every condition holds. The device must be newly created
// rather than duplicated, must not be a heartbeat device, and must have a type. A regular file
// named after that type must also exist directly in the template folder.
TEST_F(PointFileTest, AutomaticImportIsOfferedOnlyForANewDeviceWithATemplate) {
    WriteBytes(TemplateDir() + "/Ups.csv",
               "## Kiteform V2.10\nupsOutput,,.1.3.6.1.2.1.33.1.4.1,0,1,1,1,Output\n");
    // A directory with a .csv name, so that a path which exists but is not a file is refused.
    fs::create_directories(TemplateDir() + "/Folder.csv");
    struct Case {
        const char* what;
        bool createdNew;
        std::int32_t kind;
        const char* type;
        bool offered;
    } cases[] = {
        {"new device of a type with a template", true, DEV_STANDARD, "Ups", true},
        {"duplicated device", false, DEV_STANDARD, "Ups", false},
        {"heartbeat device", true, DEV_HEARTBEAT, "Ups", false},
        {"no device type", true, DEV_STANDARD, "", false},
        {"type without a template", true, DEV_STANDARD, "Switch", false},
        {"template names a folder", true, DEV_STANDARD, "Folder", false},
        {"type reaching out of the folder", true, DEV_STANDARD, "../templates/Ups", false},
    };
    for (const auto& c : cases) {
        auto offer = AutoImportFor(c.createdNew, c.kind, c.type, TemplateDir());
        EXPECT_EQ(offer.has_value(), c.offered) << c.what;
        // Every offered case is the Ups one, so the file and the question are the same for all of
        // them.
        if (offer) {
            EXPECT_EQ(offer->templateFile, TemplateDir() + "/Ups.csv");
            EXPECT_EQ(offer->question, "Auto Import Tags for Device: Ups");
        }
    }
    // Extra trailing separators on the folder collapse into one in the template path.
    EXPECT_EQ(TemplateFileFor(TemplateDir() + "//", "Ups"), TemplateDir() + "/Ups.csv");

    // Through the store: the device's type name and the store's template folder.
    auto device = NewDevice("Ups1");
    device->put_Device(Bstr("Ups"));
    // The store overload takes the type from the device and the folder from the store. The offered
    // file is an ordinary point file that ImportPointFile reads.
    auto offer = AutoImportFor(store_.Get(), device.Get(), true);
    ASSERT_TRUE(offer);
    EXPECT_EQ(ImportPointFile(device.Get(), offer->templateFile).created, 1);
    // A device that was not newly created gets no offer, even with the template present.
    EXPECT_FALSE(AutoImportFor(store_.Get(), device.Get(), false));
}

// Add returns how many paths it took. A path equal to one already listed apart from case is
// dropped, so it takes two of the first four. The same name in another folder is a different path
// and is kept.
TEST(TemplateImportList, AddDeleteReset) {
    TemplateImportList list;
    EXPECT_FALSE(list.CanImport());
    EXPECT_EQ(list.Add({"/a/Ups.csv", "/a/Switch.csv", "/a/UPS.CSV", "/a/Ups.csv"}), 2);
    EXPECT_EQ(list.Add({"/b/Ups.csv"}), 1);
    EXPECT_THAT(list.Entries(), ElementsAre("/a/Ups.csv", "/a/Switch.csv", "/b/Ups.csv"));
    EXPECT_TRUE(list.CanImport());
    // CanDelete needs a row from 0 to size-1. Delete with a row outside that range changes
    // nothing.
    EXPECT_FALSE(list.CanDelete(-1));
    EXPECT_FALSE(list.CanDelete(3));
    list.Delete(1);
    list.Delete(7);
    EXPECT_THAT(list.Entries(), ElementsAre("/a/Ups.csv", "/b/Ups.csv"));
    list.Reset();
    EXPECT_FALSE(list.CanImport());
}

// Each test gets its own folder from mkdtemp, with a templates target folder and a new source
// folder. The target already holds an A.csv with other contents.
class TemplateCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pointfile-templates-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "templates");
        fs::create_directories(root_ / "new");
        WriteBytes(Source("A.csv"), "new A\n");
        WriteBytes(Source("B.csv"), "new B\n");
        WriteBytes(Target("A.csv"), "old A\n");
    }
    // Removes the whole temporary tree, whatever the test left in it.
    void TearDown() override { fs::remove_all(root_); }
    std::string Source(const std::string& f) const { return (root_ / "new" / f).string(); }
    std::string Target(const std::string& f) const { return (root_ / "templates" / f).string(); }
    std::string Folder() const { return (root_ / "templates").string(); }

    fs::path root_;
};

// Only Prompt calls the question callback, and only for a target that already exists; its answer
// picks Replaced or Declined. OverWrite and Skip decide without asking.
TEST_F(TemplateCopyTest, IfFileExistsChoices) {
    struct Case {
        IfFileExists choice;
        bool answer;  // to the question, with Prompt
        TemplateOutcome outcomeA;
        const char* contentsA;
        int questions;
    } cases[] = {
        {IfFileExists::Prompt, true, TemplateOutcome::Replaced, "new A\n", 1},
        {IfFileExists::Prompt, false, TemplateOutcome::Declined, "old A\n", 1},
        {IfFileExists::OverWrite, false, TemplateOutcome::Replaced, "new A\n", 0},
        {IfFileExists::Skip, true, TemplateOutcome::Skipped, "old A\n", 0},
    };
    for (const auto& c : cases) {
        // Each case starts from the same state: old A present and B absent, so B is always a fresh
        // copy.
        WriteBytes(Target("A.csv"), "old A\n");
        fs::remove(Target("B.csv"));
        std::vector<std::string> asked;
        // The middle entry, a bare name with no folder, is reported as NoFileName without stopping
        // the other two. The trailing slash on the folder does not change the target paths.
        auto results = ImportTemplates({Source("A.csv"), "no-folder.csv", Source("B.csv")}, Folder() + "/",
                                       c.choice, [&](const std::string& target) {
                                           asked.push_back(OverwriteQuestion(target));
                                           return c.answer;
                                       });
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0].outcome, c.outcomeA);
        EXPECT_EQ(results[0].target, Target("A.csv"));
        EXPECT_EQ(results[1].outcome, TemplateOutcome::NoFileName);
        EXPECT_EQ(results[2].outcome, TemplateOutcome::Copied);
        EXPECT_EQ(ReadBytes(Target("A.csv")), c.contentsA);
        EXPECT_EQ(ReadBytes(Target("B.csv")), "new B\n");
        ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(asked[0], "File " + Target("A.csv") + " already exists do you want to over write it?");
        }
        // Declined, skipped and NoFileName entries are not failures, so the summary stays empty.
        EXPECT_EQ(FailureSummary(results), "");
    }
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 2);
}

// A missing source fails and changes nothing. A source that already is the target file is reported
// as AlreadyThere instead of being copied onto itself. With OverWrite the empty callback is never
// needed.
TEST_F(TemplateCopyTest, FailedCopiesAreReportedAndChangeNothing) {
    auto results =
        ImportTemplates({Source("missing.csv"), Target("A.csv")}, Folder(), IfFileExists::OverWrite, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, TemplateOutcome::Failed);
    EXPECT_EQ(results[1].outcome, TemplateOutcome::AlreadyThere);  // the template itself
    EXPECT_EQ(ReadBytes(Target("A.csv")), "old A\n");
    // The summary names each failed source, followed by a colon and the reason.
    EXPECT_THAT(FailureSummary(results), ::testing::StartsWith(Source("missing.csv") + ": "));

    // A target folder that does not exist fails the copy, even with Prompt and no callback.
    auto noFolder = ImportTemplates({Source("B.csv")}, (root_ / "absent").string(), IfFileExists::Prompt, {});
    EXPECT_EQ(noFolder[0].outcome, TemplateOutcome::Failed);
    // Only A.csv is in the folder, so neither failure left a partial or temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orvalis::pointfile::test
