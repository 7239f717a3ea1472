#pragma once
// For Qt widget test binaries. RunQtTests is their main: it runs the tests offscreen with a
// QApplication on main's stack (so it ends before the static objects Qt's own libraries tear
// down at exit) and Qt's runtime folder in a temporary folder of this run, removed at the end.
// Header-only; only binaries that link Qt include it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace orvalis::testing {

inline int RunQtTests(int argc, char** argv, const std::string& tag) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime = (std::filesystem::temp_directory_path() / (tag + "-qt-XXXXXX")).string();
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

// Runs `drive` on the next modal dialog once it shows (the code under test blocks in exec()).
inline void WhenModal(std::function<void(QWidget*)> drive) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        drive(modal);
    });
    timer->start();
}

// With ORVALIS_SCREENSHOTS set, saves the widget there as a user would see it.
inline void Screenshot(QWidget* w, const char* file) {
    const char* dir = std::getenv("ORVALIS_SCREENSHOTS");
    if (!dir)
        return;
    w->show();
    QApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + file);
}

}  // namespace orvalis::testing
