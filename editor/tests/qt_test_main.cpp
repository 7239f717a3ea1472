// main() of the editor's widget tests: offscreen, with Qt's runtime folder in a temporary folder of
// the run, removed at the end. The application lives on main's stack, so it ends before the static
// objects Qt's own libraries tear down at exit.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime = (std::filesystem::temp_directory_path() / "orvalis-editor-qt-XXXXXX").string();
    if (::mkdtemp(runtime.data()))
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
