/*
 * Tests WriteExportFile on real files in the fixture's folder. Line feeds must become CR LF, and
 * UTF-8 text must come out in a single-byte code page. An existing file is replaced with its
 * permission bits kept, and a symbolic link is written through and left in place. A failed write
 * returns false, with the path and the system message in the error. FolderContents checks that
 * nothing besides the target is left in the folder.
 */
#include "editor/export/export_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/export/tests/export_fixture.h"

namespace fs = std::filesystem;

namespace orvalis::editor::exporting::test {
namespace {

// Nothing but the given files in the folder (no temporary file left behind).
std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the comparison does not depend on the order of directory iteration.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExportTest, FileIsWrittenWithCrLfAndReplacesTheOldOneKeepingItsMode) {
    const std::string folder = Path("out");
    fs::create_directories(folder);
    const std::string path = folder + "/list.txt";
    // The old text is longer than the new one, so any leftover tail would show in the comparison.
    pointfile::test::WriteBytes(path, "old contents that were longer than the new ones\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(WriteExportFile(path, "a\nb\n\n", &error)) << error;
    EXPECT_EQ(ReadFile(path), "a\r\nb\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked away.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(folder), (std::vector<std::string>{"list.txt"}));
}

TEST_F(ExportTest, TextsAreWrittenInTheConfiguredCodePage) {
    const std::string path = Path("cp.txt");
    std::string error;
    ASSERT_TRUE(WriteExportFile(path,
                                "Temp \xc2\xb0"
                                "C\n",
                                &error))
        << error;
    EXPECT_EQ(ReadFile(path),
              "Temp \xb0"
              "C\r\n");
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
    const std::string folder = Path("out");
    fs::create_directories(folder + "/taken");  // a folder where the file should go
    std::string error;
    // Writing over a directory fails. The directory must stay, and no other file may be left
    // beside it.
    EXPECT_FALSE(WriteExportFile(folder + "/taken", "x\n", &error));
    EXPECT_NE(error.find(folder + "/taken: "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder + "/taken"));
    EXPECT_EQ(FolderContents(folder), (std::vector<std::string>{"taken"}));

    error.clear();
    // A missing parent folder gives the system's message right after the path.
    EXPECT_FALSE(WriteExportFile(folder + "/missing/list.txt", "x\n", &error));
    EXPECT_NE(error.find("missing/list.txt: No such file or directory"), std::string::npos) << error;
}

TEST_F(ExportTest, ALinkIsFollowedAndKept) {
    const std::string real = Path("real.csv");
    const std::string link = Path("link.csv");
    pointfile::test::WriteBytes(real, "old\r\n");
    // The target is a link to real.csv. The write must change real.csv's contents and keep the
    // link itself.
    fs::create_symlink(real, link);
    std::string error;
    ASSERT_TRUE(WriteExportFile(link, "new\n", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new\r\n");
}

}  // namespace
}  // namespace orvalis::editor::exporting::test
